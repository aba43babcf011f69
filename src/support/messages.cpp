// Message texts by id: the built-in English table (from message_texts.def, shared with the
// module's string table) and the translator hook. messageText hands out one of 8 rotating
// buffers of MessageCapacity bytes.
#include "support/messages.h"
#include "support/text.h"

namespace vuk {

namespace {
Translator translator = nullptr;
char buffers[8][MessageCapacity];
unsigned nextBuffer = 0;

#ifndef VUK_MESSAGES_IN_RESOURCES
// The texts lie back to back, each with its zero, in the order of message_texts.def, and
// the ids in the same order, one byte each (the id less 100): no table of pointers, whose
// entries would each need a relocation. A lookup walks at most the 40 texts, which it
// does only for a message that is about to be shown or logged.
const char builtinTexts[] =
#define MSG(number, text) text "\0"
#include "support/message_texts.def"
#undef MSG
    ;
const u8 builtinIds[] = {
#define MSG(number, text) number - 100,
#include "support/message_texts.def"
#undef MSG
};
static_assert(sizeof builtinIds < 256, "the walk counts in bytes");
#endif

}  // namespace

#ifndef VUK_MESSAGES_IN_RESOURCES
const char* builtinMessage(int id) {
  const char* text = builtinTexts;
  for (u8 i = 0; i < sizeof builtinIds; ++i) {
    if (builtinIds[i] + 100 == id) return text;
    text += length(text) + 1;
  }
  return nullptr;
}
#endif

const char* messageText(int id) {
  nextBuffer = (nextBuffer + 1) % 8;  // the index advances before each use
  char* out = buffers[nextBuffer];
  const char* english = builtinMessage(id);
  if (english == nullptr) english = "";
  if (translator == nullptr || !translator('s', nullptr, english, out, MessageCapacity))
    copyLimited(out, english, MessageCapacity - 1);
  out[MessageCapacity - 1] = 0;
  return out;
}

void setTranslator(Translator t) { translator = t; }

}  // namespace vuk
