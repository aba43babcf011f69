// Secrets in the writer's memory (passwords, keys, plaintext carried between cipher
// units): overwritten before the memory is given back, in a way the compiler keeps
// (wipeBytes, support/memory.h).
#pragma once
#include <string>

#include "support/memory.h"

namespace vuk {

// Overwrites a secret string and empties it.
inline void wipeText(std::string& secret) {
  if (!secret.empty()) wipeBytes(&secret[0], secret.size());
  secret.clear();
}

// Wipes a secret string when the scope that holds it ends.
struct SecretWiper {
  std::string& secret;
  ~SecretWiper() { wipeText(secret); }
};

}  // namespace vuk
