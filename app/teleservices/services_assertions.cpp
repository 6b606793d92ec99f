/*
 * Adapts the assertion builders to the function signatures the card side calls, and registers the
 * three adapters in its service table. Each adapter receives a status and a text pointer from its
 * builder and passes both through one helper, which copies the text or empties the caller's
 * string. The builder's status goes back as it is, and memory running out during the work becomes
 * kAssertionMemoire.
 */
#include "services_assertions.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "assertions_cps.h"
#include "assertions_saml.h"
#include "cps_pkcs11.h"

namespace {

// The built text for the card side, which keeps its own copy; nothing when the build failed.
uint16_t rendre(uint16_t statut, const char* texte, std::string* assertion) {
  if (assertion != nullptr) {
    // Text is copied only for status 0 with a non-null pointer; otherwise the caller's string is
    // emptied, so an older assertion doesn't linger in it.
    if (statut == 0 && texte != nullptr) assertion->assign(texte);
    else assertion->clear();
  }
  return statut;
}

// The card side gives its attributes as "name=value" texts.
uint16_t generer_cps(const uint8_t* certificat, uint16_t longueur, const std::string* attributs,
                     int32_t nombre, std::string* assertion) {
  try {
    std::vector<AttributAssertion> table;
    for (int32_t i = 0; attributs != nullptr && i < nombre; ++i) {
      const std::string& a = attributs[i];
      // Only the first '=' splits: "a=b=c" gives name "a" and value "b=c". Without one, the whole
      // text is the name and the value is empty.
      const std::size_t egal = a.find('=');
      table.push_back(egal == std::string::npos ? AttributAssertion{a, ""}
                                                : AttributAssertion{a.substr(0, egal), a.substr(egal + 1)});
    }
    const char* texte = nullptr;
    const uint16_t r = SAML_GenererAssertionCPS(certificat, longueur, static_cast<int32_t>(table.size()),
                                                table.data(), Cps_SessionCourante(), &texte);
    return rendre(r, texte, assertion);
  } catch (const std::bad_alloc&) {
    return kAssertionMemoire;
  }
}

uint16_t generer_orbile(const char* ressource, const char* adeli, std::string* assertion, char* serie) {
  try {
    // The builder fills `texte`: call it before reading it (an argument list has no order).
    const char* texte = nullptr;
    const uint16_t r = AssertionOrbile_Generer(ressource, adeli, &texte, serie);
    return rendre(r, texte, assertion);
  } catch (const std::bad_alloc&) {
    return kAssertionMemoire;
  }
}

uint16_t construire_appli(const char* emetteur, const char* serie, const char* jeton,
                          std::string* assertion) {
  try {
    const char* texte = nullptr;
    const auto r = static_cast<uint16_t>(AssertionAppliCarte_Construire(emetteur, &texte, serie, jeton));
    return rendre(r, texte, assertion);
  } catch (const std::bad_alloc&) {
    return kAssertionMemoire;
  }
}

}  // namespace

void Teleservices_InstallerAssertions() {
  // Installing an empty table hands back the one in place, so services set earlier are kept and
  // just these three change.
  ServicesAssertions s = Assertions_DefinirServices(ServicesAssertions{});
  s.generer_assertion_cps = generer_cps;
  s.generer_assertion_orbile = generer_orbile;
  s.construire_assertion_appli_carte = construire_appli;
  Assertions_DefinirServices(s);
}
