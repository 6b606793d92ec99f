// libFuzzer harness of the profile engine: the input becomes a profile file; keys are read (the
// names taken from the file's own first lines and from fixed ones, buffers of every small size),
// then a key is written synced, another set, the file flushed and read back. Every read must end
// in its buffer and answer the length left in it; a value written must read back as written; a
// refused synced write leaves the file's bytes as they were. Then the writers' rule: a section,
// key and value cut from the input's raw bytes are written by every writer into a file of known
// text; the rule's answer must match CR, LF, NUL and "=" as counted here, a refused write must
// leave the file's bytes as they were, and an accepted one adds at most a header and one line;
// a peer's write (raw texts, NUL included) answers the same rule.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "banc_fuzz.h"
#include "fichiers_memoire.h"
#include "profils.h"

namespace profils_fuzz {

namespace {

using banc_fuzz::exiger;

// The name between '[' and ']' of the first section line, the key before '=' of the first key
// line (both cut to 40 bytes): names the file really holds.
void noms(const std::string& texte, std::string& section, std::string& cle) {
  size_t debut = 0;
  while (debut < texte.size()) {
    size_t fin = texte.find_first_of("\r\n", debut);
    if (fin == std::string::npos) fin = texte.size();
    const std::string ligne = texte.substr(debut, fin - debut);
    if (section.empty() && ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']')
      section = ligne.substr(1, std::min<size_t>(ligne.size() - 2, 40));
    else if (!section.empty() && cle.empty() && ligne.find('=') != std::string::npos &&
             ligne.find('=') > 0)
      cle = ligne.substr(0, std::min<size_t>(ligne.find('='), 40));
    debut = fin + 1;
  }
  section.erase(std::find(section.begin(), section.end(), '\0'), section.end());
  cle.erase(std::find(cle.begin(), cle.end(), '\0'), cle.end());
}

void lire(const char* section, const char* cle, const char* fichier) {
  for (uint32_t taille : {0u, 1u, 2u, 7u, 300u}) {
    char tampon[301];
    std::memset(tampon, 'Z', sizeof tampon);
    const int32_t n = GetPrivateProfileString(section, cle, "defaut", tampon, taille, fichier);
    if (taille == 0) continue;
    exiger(n >= 0 && static_cast<uint32_t>(n) < taille && tampon[n] == '\0');
  }
  GetPrivateProfileInt(section, cle, 7, fichier);
  char tampon[64];
  const int32_t n = Ini_LireSectionsNumerotees(section, cle, "", tampon, sizeof tampon, fichier);
  exiger(n >= 0 && n < static_cast<int32_t>(sizeof tampon) && std::strlen(tampon) < sizeof tampon);
  Ini_LireOuiNonR(section, cle, fichier);
}

std::size_t lignes(const std::string& t) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (t[i] == '\n' || (t[i] == '\r' && (i + 1 == t.size() || t[i + 1] != '\n'))) ++n;
  return n + 1;
}

// The writers on a section, key and value taken from the raw bytes (line breaks, NUL and "="
// included).
void ecrire_morceaux(const std::string& texte) {
  const std::string s = texte.substr(0, 6);
  const std::string k = texte.substr(std::min<size_t>(6, texte.size()), 6);
  const std::string v = texte.substr(std::min<size_t>(12, texte.size()), 40);
  const auto seule = [](const std::string& t) {
    return t.find('\r') == std::string::npos && t.find('\n') == std::string::npos &&
           t.find('\0') == std::string::npos;
  };
  const bool admis = seule(s) && seule(k) && seule(v) && k.find('=') == std::string::npos;
  exiger(Ini_CleEcrivable(s, k, v) == admis);
  // The C strings the engine takes: cut at a NUL as a caller's c_str() would cut them.
  const std::string cs = s.c_str(), ck = k.c_str(), cv = v.c_str();
  const bool admis_c = Ini_CleEcrivable(cs, ck, cv);
  if (cs.empty() || ck.empty()) return;
  const std::string avant = "[A]\r\nB=1\r\n";
  const std::string cible = banc_fuzz::ecrire("ecrivains.par",
                                              reinterpret_cast<const uint8_t*>(avant.data()),
                                              avant.size());
  Ini_ReinitialiserPourTests();
  exiger(WritePrivateProfileString(cs.c_str(), ck.c_str(), cv.c_str(), cible.c_str()) ==
         (admis_c ? 1 : 0));
  WritePrivateProfileString(nullptr, nullptr, nullptr, cible.c_str());
  Ini_ReinitialiserPourTests();
  const std::string apres = Fichier_LireTout(cible).value_or("");
  if (!admis_c) exiger(apres == avant);
  else exiger(lignes(apres) <= lignes(avant) + 2);
  Ini_ReinitialiserPourTests();
  const int fait = Ini_EcrireCleSurDisque(cs.c_str(), ck.c_str(), cv.c_str(), cible.c_str());
  if (!admis_c) exiger(fait == 0 && Fichier_LireTout(cible) == apres);
  Ini_ReinitialiserPourTests();
  // A peer's write takes the raw texts, NUL included: the rule's answer, and a refused write
  // leaves the bytes as they were.
  const std::string avant_pair = Fichier_LireTout(cible).value_or("");
  const int pair = Ini_EcrireClePair(s, k, v, cible);
  exiger(pair == ((admis && !s.empty() && !k.empty()) ? 1 : 0));
  if (pair == 0) exiger(Fichier_LireTout(cible).value_or("") == avant_pair);
  Ini_ReinitialiserPourTests();
}

}  // namespace

void exercer(const uint8_t* octets, size_t taille) {
  Ini_ReinitialiserPourTests();
  const std::string fichier = banc_fuzz::ecrire("profil.ini", octets, taille);
  const std::string texte(reinterpret_cast<const char*>(octets), taille);
  std::string section, cle;
  noms(texte, section, cle);
  lire(section.c_str(), cle.c_str(), fichier.c_str());
  lire("Param\xE8tres", "FluxXML", fichier.c_str());
  lire("", "", fichier.c_str());

  // A synced write: refused for a key holding "=", the file's bytes left as they were; else set
  // and read back (for the section names that survive a rewrite, as below).
  const char* s = section.empty() ? "S" : section.c_str();
  exiger(Ini_EcrireClesSynchronise(fichier.c_str(), {{s, "Cle=Sync", "v"}}) == 0);
  exiger(Fichier_LireTout(fichier) == texte);
  exiger(Ini_EcrireClesSynchronise(fichier.c_str(), {{s, "CleSync", "v"}}) == 1);
  if (section.find_first_of("\r\n]") == std::string::npos && !section.empty())
    exiger(Ini_LireCle(s, "CleSync", "", fichier.c_str()) == "v");

  // A key set, flushed and read back.
  exiger(WritePrivateProfileString(s, "CleFuzz", "valeur=1", fichier.c_str()) == 1);
  Ini_AjouterListe(s, "CleFuzz", "deux", fichier.c_str());
  WritePrivateProfileString(nullptr, nullptr, nullptr, fichier.c_str());
  Ini_ReinitialiserPourTests();
  // A section name holding a line end or starting a key line does not survive a rewrite; the
  // others must.
  if (section.find_first_of("\r\n]") == std::string::npos && !section.empty()) {
    char lu[64];
    GetPrivateProfileString(s, "CleFuzz", "", lu, sizeof lu, fichier.c_str());
    exiger(std::strcmp(lu, "valeur=1+deux") == 0);
  }
  if (!cle.empty()) WritePrivateProfileString(s, cle.c_str(), nullptr, fichier.c_str());
  WritePrivateProfileString(s, nullptr, nullptr, fichier.c_str());
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  Ini_ReinitialiserPourTests();
  ecrire_morceaux(texte);
}

}  // namespace profils_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  profils_fuzz::exercer(data, size);
  return 0;
}
#endif
