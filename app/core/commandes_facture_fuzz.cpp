// libFuzzer harness of the invoice commands over what a host program sends them: the first byte
// chooses the command (61 to 66, 122, 172 to 174, 182, 183), the second the interaction bits
// (act entry, complete mode, formatting, sub-command, invoice management, command mode), the
// rest is the command parameter. Each run starts from two cards read, an invoice template in the
// templates folder and a waiting invoice; the card-system calls answer as without kobosx.
// Checks: the parameter stays a terminated text of its zone, the workspace lock never outlives
// a formatting or securing command, and nothing is written outside the test folder's own
// folders.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../runtime/banc_fuzz.h"
#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "coquille_sans_ecran.h"
#include "dossier_application.h"
#include "erreurs_kob.h"
#include "etat_cartes.h"
#include "fenetres_texte.h"
#include "messages_postes.h"
#include "profils.h"
#include "services_pont.h"
#include "verrous.h"

namespace commandes_facture_fuzz {

namespace {

using banc_fuzz::exiger;

// The first input byte is taken modulo the 12 entries, so 13 gives index 1, command 62. Adding or
// moving an entry changes which command an existing corpus input runs.
constexpr int32_t kCommandes[] = {61, 62, 63, 64, 65, 66, 122, 172, 173, 174, 182, 183};
// Bit i of the second input byte switches on entry i: 0x05 sets bits 0 and 2, giving a mode of 0x1
// | 0x20 = 0x21. Its top two bits have no entry and are ignored.
constexpr uint64_t kBits[] = {0x1, 0x10, 0x20, 0x40, 0x100000, 0x40000000};

// Hands out a fresh copy allocated by Appel_KOB_AllouerZoneMem, so the receiver owns the block and
// never shares it with the string.
void donner(const std::string& octets, uint8_t** zone, uint64_t* taille) {
  void* z = nullptr;
  Appel_KOB_AllouerZoneMem(&z, octets.size());
  std::memcpy(z, octets.data(), octets.size());
  *zone = static_cast<uint8_t*>(z);
  *taille = octets.size();
}

// Frees the zone's previous block before replacing it. The octets must fit in capacite: a longer
// string would wrap the subtraction and make the padding string throw.
void remplir(ZoneGroupes& zone, const std::string& octets, uint64_t capacite) {
  Commande_LibererZone(zone);
  uint8_t* d = nullptr;
  uint64_t n = 0;
  donner(octets + std::string(capacite - octets.size(), '\0'), &d, &n);
  zone = ZoneGroupes{d, capacite, octets.size(), 1};
}

// Groups data of one group (content below 128 bytes).
std::string groupe(uint16_t id, const std::string& champ) {
  // Big-endian identifier, group length, field length, then the field. groupe(1110, "123") gives
  // 04 56 04 03 31 32 33: the group length, 4, also counts the field's own length byte.
  return std::string{static_cast<char>(id >> 8), static_cast<char>(id & 0xFF),
                     static_cast<char>(champ.size() + 1), static_cast<char>(champ.size())} +
         champ;
}

// Set up once for the whole process: folders, services and handlers stay in place, while avant
// restores what a run can change.
struct Banc {
  std::string racine;
  thelvane::coquille::CoquilleSansEcran coquille;
  Banc() {
    racine = banc_fuzz::dossier() + "/facture";
    // An invoice definition keeps the invoice lock until its formatting: a later command of
    // the run that finds it gives up at once instead of after the 20 s a workstation waits.
    Verrou_DefinirAttentePourTests(0, 0);
    for (const char* d : {"/FSE", "/Interf", "/Types", "/OB"}) std::filesystem::create_directories(racine + d);
    thelvane::coquille::installer(&coquille);
    ServicesPont pont;
    pont.boite_message = [](int64_t, const char*, const char*, int32_t) { return int32_t{2}; };
    Pont_DefinirServices(pont);
    Messages_DefinirGestionnaire(KOB_Command);
    ServicesCommandesFacture s;
    s.Facture_Definir = [](int64_t, int32_t, const char*, const ZoneGroupes&, const ZoneGroupes&,
                           const ZoneGroupes&) {
      // Uses the same zone as the commands, so a second definition in one run frees the first
      // invoice.
      remplir(ZoneFacture, groupe(1110, "123") + groupe(1600, "1"), 0x10000);
      return 0;
    };
    s.Facture_SaisirActes = [](int64_t, const char*, const ZoneGroupes&, const ZoneGroupes&) {
      // Clears a bit that the second input byte may have set, so the rest of the command sees it
      // off after the entry.
      Mode_KOB &= ~uint64_t{0x10};
      return 0;
    };
    s.Facture_PreparerFormatage = [](int32_t, int64_t, char* ps, char* lecteur, char* nature,
                                     char* mode, uint8_t** entree, uint64_t* taille) {
      std::strcpy(ps, "PS");
      std::strcpy(lecteur, "OB");
      *nature = 'F';
      *mode = '3';
      donner(groupe(150, "FSE"), entree, taille);
      return 0;
    };
    s.Securisation_TrouverFactureEnAttente = [](int32_t, int64_t, char* ps, char* lecteur, char* sit,
                                                char* numero, uint8_t** entree, uint64_t* taille) {
      std::strcpy(ps, "PS");
      std::strcpy(lecteur, "OB");
      *sit = '1';
      std::strcpy(numero, "1");
      donner(groupe(150, "FSE"), entree, taille);
      return 0;
    };
    s.Securisation_FactureDesynchroSuivante = [](char* id, std::size_t n) {
      // Answers 1, 1, 0 in a cycle, so a caller looping until 0 stops after three calls at most.
      // The count carries over between runs, so a loop can begin anywhere in the cycle.
      static int tours = 0;
      std::snprintf(id, n, "%s", "0000000001");
      return ++tours % 3 != 0 ? 1 : 0;
    };
    s.FactureType_Choisir = [](int64_t, int64_t, const char* types, char* chemin, std::size_t n) {
      // Same file name as the template avant writes in the Types folder.
      std::snprintf(chemin, n, "%s/Actes_Visite.par", types);
    };
    s.Actes_ChargerFichier = [](const char*) { return 1; };
    s.Facture_EnregistrerModele = [](int64_t, char*) { return 0; };
    s.LPP_ControlerFacture = [](int64_t, const uint8_t*, uint64_t) { return 0; };
    s.ADR_Present = [] { return 0; };
    s.DateReference = [](char* d) { std::strcpy(d, "20240305"); };
    s.Facture_EvaluerDateReference = [](int64_t, const uint8_t*, uint64_t, int32_t* r) {
      *r = 0;
      return 1;
    };
    CommandesFacture_DefinirServices(s);
    CommandesFacture_Installer();
  }
  // Puts back the starting state before each command. The application folder is set and the
  // settings are reset before the profile is written.
  void avant(uint64_t mode, const uint8_t* parametre, size_t taille) {
    Chemin_DefinirDossierApplicationPourTests(racine.c_str());
    Ini_ReinitialiserPourTests();
    FenetresTexte_ReinitialiserPourTests();
    Fen_Ouvrir(Fen_Trace());
    ErreursKOB_ReinitialiserPourTests();
    const std::string p = profil();
    banc_fuzz::ecrire("facture/ThelvaneOSX.ini", reinterpret_cast<const uint8_t*>(p.data()), p.size());
    const std::string modele =
        "[Prestation]\r\nCode=C+V\r\nCode_suppl_CCAM=X1+Y2\r\n[Assurance]\r\nNature=10\r\n";
    banc_fuzz::ecrire("facture/Types/Actes_Visite.par", reinterpret_cast<const uint8_t*>(modele.data()),
                      modele.size());
    remplir(ZonePS, groupe(1, "PS") + groupe(2, "1"), 64);
    remplir(ZoneCartePatient, groupe(4, "P"), 64);
    remplir(ZoneDroitsPatient, groupe(101, "D"), 64);
    CartePSReelle = CartePatientReelle = 1;
    Mode_KOB = mode;
    // Keeps one byte for the terminator, cutting longer input. A zero byte inside the input ends
    // the text earlier.
    const size_t n = taille < kTailleParamKOB - 1 ? taille : kTailleParamKOB - 1;
    std::memcpy(szParam_KOB, parametre, n);
    szParam_KOB[n] = '\0';
  }
  // The accented letters are single bytes, not UTF-8. A hex escape swallows every hex digit after
  // it; here p and t follow, so the literals need no split.
  std::string profil() const {
    return "[R\xE9pertoires]\r\nFSE=" + racine + "/FSE\r\nInterface=" + racine +
           "/Interf\r\nTypes=" + racine + "/Types\r\nOB=" + racine +
           "/OB\r\n[Param\xE8tres]\r\nLock_identificateur=POSTE\r\n";
  }
};

// Built on first use, so the folders and services are ready before the first call to avant.
Banc& banc() {
  static Banc b;
  return b;
}

// Looks only at the direct entries of the test folder; what lies inside its subfolders is not
// examined.
void verifier_dossiers() {
  for (const auto& e : std::filesystem::directory_iterator(banc().racine)) {
    const std::string nom = e.path().filename().string();
    exiger(nom == "FSE" || nom == "Interf" || nom == "Types" || nom == "OB" ||
           nom == "ThelvaneOSX.ini" || nom == "Analyse.txt" || nom.rfind(".ThelvaneOSX.ini", 0) == 0);
  }
}

}  // namespace

// Two bytes are enough for a run, with an empty parameter.
void exercer(const uint8_t* octets, size_t taille) {
  if (taille < 2) return;
  const int32_t code = kCommandes[octets[0] % (sizeof kCommandes / sizeof kCommandes[0])];
  uint64_t mode = 0;
  for (size_t i = 0; i < sizeof kBits / sizeof kBits[0]; ++i)
    if ((octets[1] >> i) & 1) mode |= kBits[i];
  banc().avant(mode, octets + 2, taille - 2);
  KOB_Command(0, code);
  // KOB_Command is also the handler for workstation messages, so the checks come after these have
  // been processed too.
  TraiterMessagesPostes();
  // strnlen returns the full zone size when it finds no zero byte, so a strictly smaller result
  // proves the terminator is there.
  exiger(strnlen(szParam_KOB, kTailleParamKOB) < kTailleParamKOB);
  // Must come before the lock is removed below, or it would always pass.
  if (code == 64 || code == 65 || code == 66)
    exiger(!std::filesystem::exists(banc().racine + "/FSE/Lock"));
  WritePrivateProfileString(nullptr, nullptr, nullptr, nullptr);
  // avant does not refill ZoneFacture, so freeing it here keeps an invoice from reaching the next
  // run.
  for (ZoneGroupes* z : {&ZonePS, &ZoneCartePatient, &ZoneDroitsPatient, &ZoneFacture})
    Commande_LibererZone(*z);
  // Other commands may leave the lock behind; removing an absent file is not an error.
  std::filesystem::remove(banc().racine + "/FSE/Lock");
  CodePorteur_Vider();
  verifier_dossiers();
}

}  // namespace commandes_facture_fuzz

#ifndef FUZZ_EXERCER_SEUL
// The size limit includes the two selection bytes. Defining FUZZ_EXERCER_SEUL leaves out this
// entry point, so another program can call exercer directly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  commandes_facture_fuzz::exercer(data, size);
  return 0;
}
#endif
