// The decision to elevate or to install per user, and the per-user destination.
#include <gtest/gtest.h>

#include "driver/install_scope.h"

namespace vuk {
namespace {

TEST(InstallScope, PlanTable) {
  struct Case {
    bool writable, elevated;
    InstallScope scope;
    bool bothScopes;
    bool perUser, restart;
  } cases[] = {
      // Writable, or already elevated: the run goes on here.
      {true, false, ScopeDefault, true, false, false},
      {true, true, ScopeAllUsers, true, false, false},
      {false, true, ScopeDefault, true, false, false},
      {false, true, ScopeAllUsers, false, false, false},
      // A standard user and the machine's folder: elevation, by default or asked for.
      {false, false, ScopeDefault, true, false, true},
      {false, false, ScopeDefault, false, false, true},
      {false, false, ScopeAllUsers, true, false, true},
      // /currentuser: the user's own program folder where the script allows both, and never
      // an elevation (an unwritable folder then fails as it would have).
      {false, false, ScopeCurrentUser, true, true, false},
      {true, true, ScopeCurrentUser, true, true, false},
      {false, false, ScopeCurrentUser, false, false, false},
  };
  for (const Case& c : cases) {
    const ScopePlan plan = planScope(c.writable, c.elevated, c.scope, c.bothScopes);
    EXPECT_EQ(plan.perUser, c.perUser) << c.writable << c.elevated << c.scope << c.bothScopes;
    EXPECT_EQ(plan.restart, c.restart) << c.writable << c.elevated << c.scope << c.bothScopes;
  }
}

TEST(InstallScope, PerUserDestination) {
  const char* pf = "C:\\Program Files";
  const char* user = "C:\\Users\\a\\AppData\\Local\\Programs";
  struct Case {
    const char* destination;
    const char* perUser;  // null: not in the machine's program folder
  } cases[] = {
      {"C:\\Program Files\\App", "C:\\Users\\a\\AppData\\Local\\Programs\\App"},
      {"c:\\program files\\App\\bin", "C:\\Users\\a\\AppData\\Local\\Programs\\App\\bin"},
      {"C:\\Program Files", "C:\\Users\\a\\AppData\\Local\\Programs"},
      {"C:\\Program Files2\\App", nullptr},
      {"D:\\Apps\\App", nullptr},
      {"C:\\Program", nullptr},
  };
  for (const Case& c : cases) {
    char out[PathCapacity] = "";
    EXPECT_EQ(perUserDestination(c.destination, pf, user, out), c.perUser != nullptr)
        << c.destination;
    if (c.perUser != nullptr) EXPECT_STREQ(out, c.perUser) << c.destination;
  }
  char out[PathCapacity];
  EXPECT_FALSE(perUserDestination("C:\\App", "", user, out));  // no program folder known
  const std::string longUser(PathCapacity - 3, 'u');
  EXPECT_FALSE(perUserDestination("C:\\Program Files\\App", pf, longUser.c_str(), out));
}

}  // namespace
}  // namespace vuk
