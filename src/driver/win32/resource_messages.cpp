// builtinMessage for a module built with VUK_MESSAGES_IN_RESOURCES (support/messages.h):
// the English texts come from the program's own string table, which holds them anyway,
// instead of from a second copy in its data.
#ifdef VUK_MESSAGES_IN_RESOURCES
#include <windows.h>

#include "support/messages.h"

namespace vuk {

const char* builtinMessage(int id) {
  static char text[MessageCapacity];
  // An id the table does not hold (the ones only a translation table gives a text) reads
  // as no text at all.
  return LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), text, MessageCapacity) > 0
             ? text
             : nullptr;
}

}  // namespace vuk
#endif
