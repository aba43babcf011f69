// Message texts by id. The English texts are built in; a translation table (loaded by the
// module from its own file) may replace them. messageText returns one of 8 rotating
// 256-byte buffers: a result stays valid until eight more calls. An id without text (the
// ids after MsgHelp6 have none built in) gives an empty text, and an empty text writes
// no log line.
#pragma once
#include "support/types.h"

namespace vuk {

enum MessageId : int {
  MsgSelectDestination = 100,
  MsgExtracting = 101,
  MsgSkipping = 102,
  MsgUnexpectedEnd = 103,
  MsgFileHeaderCorrupt = 104,
  MsgCommentHeaderCorrupt = 105,
  MsgCommentCorrupt = 106,
  MsgNoMemory = 107,
  MsgUnknownMethod = 108,
  MsgCannotOpen = 109,
  MsgCannotCreate = 110,
  MsgCannotCreateFolder = 111,
  MsgEncryptedCrcFailed = 112,
  MsgCrcFailed = 113,
  MsgPackedCrcFailed = 114,
  MsgWrongPassword = 115,
  MsgWriteError = 116,
  MsgReadError = 117,
  MsgCloseError = 118,
  MsgVolumeAbsent = 119,
  MsgUnknownFormat = 120,
  MsgExtractingFrom = 121,
  MsgNextVolume = 123,
  MsgArchiveHeaderCorrupt = 124,
  MsgClose = 125,
  MsgError = 126,
  MsgErrorsEncountered = 127,
  MsgBytes = 128,
  MsgModifiedOn = 129,
  MsgFolderNotAccessible = 130,
  MsgFilesNotCreated = 131,
  MsgFilesCorrupt = 132,
  MsgAllFiles = 133,
  MsgLinkInTheWay = 134,
  MsgUnsignedData = 135,
  MsgCannotStart = 136,
  MsgVerifiedPublisher = 145,
  MsgNotSigned = 146,
  MsgSignatureInvalid = 147,
  MsgProgramNotTrusted = 148,
  MsgHelp1 = 150,  // 150..155: the start dialog's help text
  MsgHelp6 = 155,
  // Ids that only a translation table gives a text.
  MsgSeekError = 516,
  MsgTestingFrom = 523,  // a test run's MsgExtractingFrom
  MsgNothingExtracted = 835,
  MsgSecurityNotSet = 996,
  MsgDeviceOutput = 1030,
  MsgInvalidName = 1110,
  MsgServiceHeaderCorrupt = 1135,
  MsgServiceUnknownMethod = 1136,
  MsgServiceCrcFailed = 1137,
};

// The English text of a built-in id, or null. The module's resources hold the same texts
// in its string table (resources/vuksfx.rc includes message_texts.def); built with
// VUK_MESSAGES_IN_RESOURCES it reads them from there (driver/win32/resource_messages.cpp)
// and carries no second copy; a text is then valid until the next call.
const char* builtinMessage(int id);
// The text of id, translated when a translator is installed.
const char* messageText(int id);

// A translator replaces an English text: returns true and fills out (at most outSize
// bytes with the zero) when it has a translation. kind is 's' for messages.
using Translator = bool (*)(char kind, const char* context, const char* text, char* out,
                            int outSize);
void setTranslator(Translator translator);

}  // namespace vuk
