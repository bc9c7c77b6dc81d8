#pragma once

#include <cstdlib>
#include <cstring>

// True inside tests/ai/with-keyring.sh or without-secret-service.sh, which give the test a
// D-Bus session and HOME of its own. Tests that store or delete keys check it first, so
// that running them by hand never touches the user's real keychain.
inline bool inPrivateKeyringSession()
{
    const char* testHome = std::getenv ("QUORVEL_TEST_HOME");
    const char* home = std::getenv ("HOME");
    return testHome != nullptr && home != nullptr && *testHome != 0 && std::strcmp (testHome, home) == 0;
}

#define QUORVEL_REQUIRE_PRIVATE_KEYRING() \
    ASSERT_TRUE (inPrivateKeyringSession()) << "run through tests/ai/with-keyring.sh: this test changes the keychain"
