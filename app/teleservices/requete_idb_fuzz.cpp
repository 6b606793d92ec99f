// libFuzzer harness of what the complementary insurer's rights and commitment requests take from
// outside: the decoded answer (its [IDB] or [CLC] keys: dates, service, commitment, adherent,
// formulas, refusal reasons) applied to the rights zone of the card and to the invoice zone.
// The input: its first byte chooses the request (even: rights, odd: commitment), then the rights
// zone's bytes up to the first NUL, then the answer text. Whatever they hold:
//  - neither zone's used length ever passes its capacity, and a request that answers 0 after its
//    checks leaves the rights zone as it was or as a walkable zone;
//  - the invoice's commitment number is, when written, exactly 16 characters;
//  - the result is 0 or 1.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "banc_fuzz.h"
#include "chemins.h"
#include "commande.h"
#include "dossier_application.h"
#include "profils.h"
#include "requete_clc.h"
#include "requete_idb.h"
#include "verification_amc.h"
#include "zone_groupes.h"

namespace requete_idb_fuzz {

using banc_fuzz::exiger;

std::string g_reponse;

int32_t un() { return 1; }
int32_t zero() { return 0; }
int echanger(int64_t, char* resultat, int32_t taille) {
  std::snprintf(resultat, static_cast<std::size_t>(taille), "%s", g_reponse.c_str());
  return 0;
}
bool controler(int64_t, const ControleReponseAMC&) { return true; }
void executer(int64_t, int32_t) {}
int32_t determiner(int64_t, int32_t, char, uint64_t) { return 1; }
int32_t actes(int64_t, const uint8_t*, uint64_t) { return 1; }
int32_t bornes(const uint8_t*, uint64_t, uint32_t*, uint32_t*) { return 0; }
void effacer() {}
int32_t annuaire(int64_t) { return 1; }

void preparer() {
  Chemin_DefinirDossierApplicationPourTests(banc_fuzz::dossier().c_str());
  const char* p = Chemin_ProfilPrincipal();
  ServiceAMC_DefinirServices(ServicesServiceAMC{un, un, zero, echanger, controler, executer, determiner, actes,
                                                bornes, effacer, annuaire, annuaire});
  if (Ini_LireCle("IDB", "Host", "", p) == "amc.essai") return;
  for (const char* s : {"IDB", "CLC"}) {
    WritePrivateProfileString(s, "URL", "/amc", p);
    WritePrivateProfileString(s, "Host", "amc.essai", p);
  }
  WritePrivateProfileString("SELAMC", "Messages", "N", p);
  WritePrivateProfileString(Ini_SectionParametres(), "Date_du_jour", "15/06/26", p);
  Ini_ViderSiModifie(p);
}

bool marchable(const uint8_t* z, uint64_t u) {
  return static_cast<uint64_t>(KOB_For_each_struct(z, u, [](int32_t, const uint8_t*, uint64_t) -> int64_t {
           return 0;
         })) == u;
}

void exercer(const uint8_t* octets, size_t taille) {
  preparer();
  if (taille == 0) return;
  const std::string_view reste(reinterpret_cast<const char*>(octets + 1), taille - 1);
  const std::size_t nul = reste.find('\0');
  const std::string_view zone = reste.substr(0, nul);
  g_reponse = nul == std::string_view::npos ? std::string() : std::string(reste.substr(nul + 1));
  g_reponse = g_reponse.substr(0, g_reponse.find('\0'));
  std::vector<uint8_t> droits(zone.begin(), zone.end());
  droits.resize(droits.size() + 40, 0xEE);
  ZoneDroitsPatient = ZoneGroupes{droits.data(), droits.size(), zone.size(), 1};
  // An invoice with its complementary organism group.
  const uint8_t modele[] = {0x04, 0x4C, 0x02, 0x01, '3', 0x04, 0x56, 0x0C, 0x01, '1', 0x00, 0x08,
                            '2', '0', '2', '6', '0', '6', '1', '5', 0x05, 0x29, 0x0C, 0x00, 0x00,
                            0x00, 0x00, 0x04, 'T', '1', 'H', '1', 0x00, 0x00, 0x00};
  std::vector<uint8_t> facture(modele, modele + sizeof modele);
  facture.resize(facture.size() + 48, 0xEE);
  ZoneFacture = ZoneGroupes{facture.data(), facture.size(), sizeof modele, 1};
  const bool marchable_avant = marchable(droits.data(), zone.size());
  const int32_t r = octets[0] % 2 == 0 ? IDB_Requete(0) : CLC_Requete(0);
  if (octets[0] % 2 == 0) IDB_Terminer(0);
  else CLC_Terminer(0);
  exiger(r == 0 || r == 1);
  exiger(ZoneDroitsPatient.utilise <= ZoneDroitsPatient.capacite);
  exiger(ZoneFacture.utilise <= ZoneFacture.capacite);
  if (marchable_avant) exiger(marchable(ZoneDroitsPatient.donnees, ZoneDroitsPatient.utilise));
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(1321, 1, 4, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0) exiger(l == 0 || l == 16);
  ZoneDroitsPatient = ZoneGroupes{};
  ZoneFacture = ZoneGroupes{};
}

}  // namespace requete_idb_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  requete_idb_fuzz::exercer(data, size);
  return 0;
}
#endif
