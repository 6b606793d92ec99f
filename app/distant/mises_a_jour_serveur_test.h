#pragma once
// The updates' HTTPS test server is the shared one of tests/support (serveur_https_test.h).
#include "serveur_https_test.h"

namespace thelvane::test {
using ServeurMiseAJour = ServeurHttps;
}  // namespace thelvane::test
