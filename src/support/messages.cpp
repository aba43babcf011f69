// Message texts by id: the built-in English table (from message_texts.def, shared with the
// module's string table) and the translator hook. messageText hands out one of 8 rotating
// buffers of MessageCapacity bytes.
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {
Translator translator = nullptr;
char buffers[8][MessageCapacity];
int nextBuffer = 0;
}  // namespace

const char* builtinMessage(int id) {
  switch (id) {
#define MSG(number, text) \
  case number:            \
    return text;
#include "support/message_texts.def"
#undef MSG
    default:
      return nullptr;
  }
}

const char* messageText(int id) {
  nextBuffer = (nextBuffer + 1) % 8;  // the index advances before each use
  char* out = buffers[nextBuffer];
  const char* english = builtinMessage(id);
  if (english == nullptr) english = "";
  if (translator != nullptr && translator('s', nullptr, english, out, MessageCapacity)) {
    out[MessageCapacity - 1] = 0;
    return out;
  }
  copyLimited(out, english, MessageCapacity - 1);
  out[MessageCapacity - 1] = 0;
  return out;
}

void setTranslator(Translator t) { translator = t; }

}  // namespace vuk
