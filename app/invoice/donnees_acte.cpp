/*
 * Adds one group 1830 to the invoice zone for an act, from the [DMT_MT] settings. The values are
 * picked by the act's index from lists in the act source, with the main or the parameters profile
 * as fallback; they are written as eight texts, and the zone is put back if they do not fit. Then
 * come the message, unless the mode is silent, and the examination counter if the settings ask for
 * it. The function returns 1 on all its paths, so the result does not tell whether a group was
 * added.
 */
#include "donnees_acte.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "profils.h"
#include "saisie_actes.h"
#include "tables_tab.h"
#include "zone_facture.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr const char* kSection = "DMT_MT";
constexpr int32_t kGroupe = 1830;
constexpr int32_t kChamps = 8;
constexpr uint64_t kBitFlux = 0x10;
constexpr uint64_t kBitSilence = 0x20;
constexpr std::size_t kMessageMax = 127;
constexpr int32_t kInformation = 0;  // information box: no icon flag

// The act's item of [DMT_MT] key: the main profile's value (or `defaut`) as default of the act
// source's; `profil` replaces the main profile for the keys kept elsewhere.
std::string element(const char* cle, const char* defaut, const char* profil, const char* source,
                    int32_t index) {
  const std::string principal = Ini_LireCle(kSection, cle, defaut, profil, 4096);
  return Actes_LireElement(kSection, cle, principal.c_str(), source, false, index);
}

// A whole number of the text (with its sign); false when the text is not one.
bool entier(const std::string& texte, long* valeur) {
  // strtol on an empty text would stop at its terminator and look like a success, hence this test.
  if (texte.empty()) return false;
  char* fin = nullptr;
  *valeur = std::strtol(texte.c_str(), &fin, 10);
  // Text left after the digits is refused, but `*valeur` has already been changed ("12a" leaves
  // 12); callers that go on must reset it.
  return fin != nullptr && *fin == '\0';
}

// The first 10 characters of "JJ/MM/AA" or "JJ/MM/AAAA" as AAAAMMJJ0000; empty when they are not
// a date of that form.
std::string installation(const std::string& texte) {
  const int64_t d = Actes_DateAAAAMMJJ(texte.substr(0, 10));
  // A negative result means no date; "31/12/2023" gives "202312310000".
  return d < 0 ? std::string() : std::to_string(d) + "0000";
}

bool silencieux() {
  return (Mode_KOB & kBitSilence) != 0 || ((Mode_KOB & kBitFlux) != 0 && szParam_KOB[0] == 'H');
}

}  // namespace

int32_t Acte_DefinirDMT(int64_t fenetre, int32_t acte, int32_t decalage, const char* source) {
  const char* profil = Chemin_ProfilPrincipal();
  if (source == nullptr) source = profil;
  // Acts count from 1 and list items from 0: act 3 with no shift reads item 2.
  const int32_t index = acte - 1 + decalage;
  long discipline = 0;
  const std::string texte_discipline = element("Discipline", "0", profil, source, index);
  // A discipline that is absent, unreadable or out of range ends the call before the zone, the
  // message or the counter is touched.
  if (!entier(texte_discipline, &discipline) || discipline <= 0 || discipline > 32767) return 1;
  long mode = 0;
  // An absent mode reads "19", whereas one that is present but not a number becomes 0.
  if (!entier(element("Mode_traitement", "19", profil, source, index), &mode)) mode = 0;

  std::string implantation = Ini_LireCle(kSection, "Implantation", "", profil, 4096);
  // Same layering as in element, done by hand because the whole list is put in capitals before the
  // act's item is taken.
  implantation = Ini_LireCle(kSection, "Implantation", implantation.c_str(), source, 4096);
  MajusculesAscii(implantation.data());
  implantation = Actes_Element(implantation, false, index);
  // The string must stay alive to the end of the function, since `parametres` points into it.
  const std::string params = Chemin_ProfilParametres();
  const char* parametres = params.c_str();
  const std::string ordre = element("Ordre_examen", "", parametres, source, index);
  const std::string appareil = element("Appareil", "", profil, source, index);
  const std::string date = installation(element("Installation", "", profil, source, index));
  const std::string puissance = element("Puissance", "", profil, source, index);

  // The group goes in whole or not at all.
  ZoneGroupes& z = ZoneFacture;
  const uint64_t avant = z.utilise;
  // Counts the groups 1830 already there. With two present the loop stops at o = 2, and the
  // increment after the addition makes the new group number 3.
  int32_t o = 0;
  while (KOB_Struct_exists(kGroupe, o + 1, z.donnees, z.utilise) != 0) ++o;
  bool echec = zone_facture::AjouterGroupe(z, kGroupe, kChamps) != zone_facture::kEcrit;
  ++o;
  auto texte = [&](int32_t n, const std::string& v) {
    // Lack of room is the one result treated as a failure; it also stops the writes that follow.
    // Empty values are not written.
    if (!echec && !v.empty())
      echec = zone_facture::EcrireTexte(z, kGroupe, o, n, v.c_str()) == zone_facture::kPlaceInsuffisante;
  };
  texte(1, std::to_string(acte));
  texte(2, std::to_string(discipline));
  texte(3, std::to_string(mode));
  texte(4, appareil);
  texte(5, date);
  texte(6, puissance);
  texte(7, implantation);
  texte(8, ordre);
  // Restoring the used size drops the group and the fields written so far in one step.
  if (echec) z.utilise = avant;

  if (!silencieux()) {
    char libelle[128] = {};
    if (Table_LireCode(static_cast<int32_t>(discipline), 1, "Discipl", libelle, sizeof libelle) == 0)
      std::strcpy(libelle, "???");
    std::string message = "Discipline " + std::string(libelle) +
                          " - Numéro d'appareil "_w1252.c_str() + appareil;
    if (message.size() > kMessageMax) message.resize(kMessageMax);
    BoiteMessage(fenetre, message.c_str(), "Données DMT-MT"_w1252.c_str(), kInformation);
  }
  if (Ini_LireOuiNon(Ini_SectionParametres(), "DMT_MT_Incr_examen", 0, profil) != 0) {
    long valeur = 0;
    if (!entier(Ini_LireCle(kSection, "Ordre_examen", "0", parametres, 64), &valeur)) valeur = 0;
    // The examination order was read earlier, so this act keeps the old number and the next one
    // gets the new. A stored value that is not a whole number counts as 0, and 1 is written.
    WritePrivateProfileString(kSection, "Ordre_examen", std::to_string(valeur + 1).c_str(),
                              parametres);
  }
  return 1;
}
