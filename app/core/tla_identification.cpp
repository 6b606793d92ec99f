// The terminal's identification, its checks and TLA.par, the numbering range and the data
// and software loads, and the host management, load and unload commands.
#include <cstdlib>
#include <cstring>
#include <string>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "messages_postes.h"
#include "profils.h"
#include "ressources.h"
#include "resultat_fenetre.h"
#include "tla_interne.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;
using namespace tla;

namespace {

// Serves twice: TLA_VerifierSpecialite hands it to the framework as the requested version, and
// TLA_ControlerIdentification compares it with the version the terminal reports in group 65, field
// 1.
constexpr const char* kVersionCdC = "KW140200";
constexpr uint16_t kStatutPlage = 0xF052;
constexpr uint16_t kStatutVersionLogiciel = 0xF093;
constexpr std::size_t kTailleTexte = 16384;

std::string identification_impossible() {
  return "Identification TLA impossible, vérifiez et recommencez"_w1252.c_str();
}

// An output zone of the framework, released when it goes.
struct ZoneSortie {
  // The framework writes the address here, and the destructor frees it on every way out of the
  // caller. Pass the structure by reference: a copy would hold the same address and free it twice.
  uint8_t* zone = nullptr;
  uint64_t taille = 0;
  ~ZoneSortie() {
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  }
};

// Appends a "label + value" line to a '+'-separated text bounded to 16,383 characters: a
// label or a value that does not fit what is left is dropped.
struct TexteBorne {
  std::string texte;
  bool premiere = true;
  // A piece goes in whole or not at all, so a number is never cut in the middle. With 16,380
  // characters in place, a piece of 3 still fits while one of 4 is dropped, and a shorter piece
  // after it may still be added.
  void morceau(const std::string& m) {
    if (texte.size() + m.size() <= kTailleTexte - 1) texte += m;
  }
  void ligne(const std::string& libelle, const std::optional<std::string>& valeur) {
    if (!premiere) morceau("+");
    premiere = false;
    // The separator is already in place, so a missing value leaves an empty row and the rows after
    // it keep their position.
    if (!valeur) return;
    morceau(libelle);
    morceau(*valeur);
  }
};

// Silent identification (steps of command 301 up to the framework call); the output zone.
uint16_t identifier(int64_t fenetre, ZoneSortie& sortie) {
  char ressource[kTailleRessource];
  char version[16];
  const int32_t r = TLA_VerifierSpecialite(TLA_CasIdentification, ressource, version);
  tracer("\nDLG Ident. TLA (cas %u) = %X", static_cast<unsigned>(TLA_CasIdentification),
         static_cast<unsigned>(r));
  // 0xFFFF stands for a refusal before the framework was called; the output zone is then still
  // null. The callers test for 0 and so skip their checks.
  if (r != 0) {
    ligne_erreur(fenetre, "Erreur identification TLA");
    return 0xFFFF;
  }
  tracer("\nVersion CdC : %s", version);
  const uint16_t s = Appel_KOB_IdentifierTLA(ressource, version, &sortie.zone, &sortie.taille);
  tracer("\nIdent. TLA = %X  (taille=%u)", s, static_cast<unsigned>(sortie.taille));
  // The status is returned unchanged even when the range then loads, so the callers still treat
  // this identification as failed and identification_valide stays 0. A new identification is
  // needed after the load.
  if (s == kStatutPlage) {
    // A terminal without a numbering range yet: the range is chosen and loaded.
    KOB_Err_Code(fenetre, s);
    TLA_ChargerDonnees(fenetre);
  } else if (s != 0) {
    KOB_Err_Code(fenetre, s);
    ligne_erreur(fenetre, identification_impossible());
  }
  return s;
}

void identification(int64_t fenetre) {
  if (!garde_carte(fenetre, "Identification du TLA")) return;
  ZoneSortie sortie;
  const uint16_t s = identifier(fenetre, sortie);
  // The three conditions go together: a zero status with no bytes leaves nothing to check, and
  // identification_valide then keeps the 0 set by TLA_VerifierSpecialite.
  if (s == 0 && sortie.zone != nullptr && sortie.taille != 0) {
    tracer_zone(sortie.zone, sortie.taille);
    TLA_ControlerIdentification(fenetre, sortie.zone, sortie.taille);
    // A nonzero result means the list could not be allocated. TLA.par is written in both cases,
    // since it is built from the zone and not from the displayed list.
    const int32_t a = TLA_AfficherIdentification(sortie.zone, sortie.taille);
    TLA_EcrireFichierIdentification(sortie.zone, sortie.taille);
    if (a != 0) {
      ligne_erreur(fenetre, identification_impossible());
    } else {
      // The window is shown by default; a value that does not start with S or s drops the result
      // prepared by TLA_AfficherIdentification instead.
      std::string f = lire("Fenêtre"_w1252.c_str(), "TLA", "S", 4);
      if (!f.empty() && (f[0] == 'S' || f[0] == 's'))
        Resultat_Afficher();
      else
        Resultat_Effacer();
    }
  }
  // Runs after failures of the identification as well, so the host program gets its answer either
  // way. The letter is tested because a request with another letter is answered by its own
  // command.
  if (demande_terminal_hote() && szParam_KOB[0] == 'I') repondre_terminal(fenetre);
}

// Command 302, the first step of charger and decharger: it refreshes TLA_Etat through the same
// checks as command 301, but prepares no result list and leaves TLA.par alone.
void identification_silencieuse(int64_t fenetre) {
  ZoneSortie sortie;
  const uint16_t s = identifier(fenetre, sortie);
  if (s == 0 && sortie.zone != nullptr && sortie.taille != 0)
    TLA_ControlerIdentification(fenetre, sortie.zone, sortie.taille);
}

// A host program's terminal request: its letter chooses the command, queued to run after this
// one with the same parameter.
void gestion(int64_t fenetre) {
  // No answer is sent from here: commands 301, 303 and 304 call repondre_terminal themselves when
  // their work is over.
  if (!demande_terminal_hote()) return;
  switch (szParam_KOB[0]) {
    case 'I': PosterMessage(fenetre, 301, 2); break;
    case 'C': PosterMessage(fenetre, 303, 2); break;
    case 'D': PosterMessage(fenetre, 304, 2); break;
    default: break;
  }
}

void charger(int64_t fenetre) {
  const std::string titre = "Chargement du TLA";
  if (!garde_carte(fenetre, titre)) return;
  // A nonzero ModeDebugTest lifts this refusal, and so does an empty practitioner identity. It
  // comes before command 302, so the terminal is not contacted for a refused practitioner.
  if (!identite_ps().empty() && prescripteur_hors_21() && ModeDebugTest() == 0) {
    ligne_erreur(fenetre, std::string("Spécialité de PS non autorisée"_w1252.c_str()));
    erreur(fenetre, std::string("Spécialité PS non autorisée pour cette fonction"_w1252.c_str()), titre);
    return;
  }
  ligne_etat(fenetre, "Chargement TLA en cours...");
  // Command 302 must have run by the time this call returns, because the next line reads its
  // outcome: TLA_VerifierSpecialite clears the flag and TLA_ControlerIdentification sets it again
  // when the checks pass.
  PosterMessage(fenetre, 302, 1);
  if (TLA_Etat.identification_valide == 0) return;
  PosterMessage(fenetre, 305, 1);
  ligne_etat(fenetre, std::string("TLA chargé"_w1252.c_str()));
  repondre_terminal(fenetre);
}

void decharger(int64_t fenetre) {
  const std::string titre = std::string("Déchargement du TLA"_w1252.c_str());
  if (!garde_carte(fenetre, titre)) return;
  ligne_etat(fenetre, std::string("Déchargement TLA en cours..."_w1252.c_str()));
  // The holder code a host program gives after its letter: 4 digits, else typed later. Once
  // taken, the parameter shows "****" in its place: the unloads run after this command's trace
  // masking may have ended (a failed unload clears the host bits), and they trace the parameter.
  char code[13] = {};
  // The length test covers the letter and 4 digits, so the loop stays inside the text. "D1234"
  // gives the code "1234" and leaves "D****" in the parameter; "D12A4" is left as it is and the
  // code stays empty.
  if (demande_terminal_hote() && std::strlen(szParam_KOB) >= 5) {
    bool chiffres = true;
    for (int i = 1; i <= 4; ++i) chiffres = chiffres && szParam_KOB[i] >= '0' && szParam_KOB[i] <= '9';
    if (chiffres) {
      std::memcpy(code, szParam_KOB + 1, 4);
      std::memset(szParam_KOB + 1, '*', 4);
    }
  }
  char numero[10] = {};
  // The service receives the code taken above, or an empty one, and the buffer is copied to
  // TLA_CodePorteurCPS after the call so that what the service left in it is what the unloads
  // find.
  const int32_t relue = tla_services().relire_carte_ps(fenetre, code, numero);
  std::memcpy(TLA_CodePorteurCPS, code, sizeof code);
  // The local copy is wiped as soon as the shared one exists, which leaves a single copy to clear
  // on the two ways out below.
  effacer_code(code, sizeof code);
  if (relue == 0) {
    effacer_code(TLA_CodePorteurCPS, sizeof TLA_CodePorteurCPS);
    ligne_erreur(fenetre, std::string("Erreur relecture carte PS, vérifiez et recommencez"_w1252.c_str()));
    erreur(fenetre, "Erreur de relecture carte CPS", titre);
    return;
  }
  // The card in the reader is the practitioner's own (`Identifiant`), whatever number a
  // replacement bills under; another practitioner's card is named, and the unload goes on with
  // it. The card's number carries its check digit after the 8 compared.
  const std::string id = lire("PS", "Identifiant", "", 10).substr(0, 8);
  // Ends the text within its 10 bytes whatever the service wrote, since it is turned into a string
  // and shown in the message below.
  numero[9] = '\0';
  // An empty Identifiant skips the comparison. With "12345678" in the profile, a card numbered
  // "123456789" matches on its first 8 characters.
  if (!id.empty() && id != std::string(numero).substr(0, 8))
    BoiteMessage(fenetre,
                 (std::string("Carte CPS substituée - n° PS de la carte dans le lecteur : "_w1252.c_str()) + numero)
                     .c_str(),
                 titre.c_str(), 0);
  PosterMessage(fenetre, 302, 1);
  // Unloading goes on only from a terminal whose identification has just passed its checks; after
  // a failed one, commands 306 to 308 are not posted and the code is still wiped below.
  if (TLA_Etat.identification_valide != 0) {
    PosterMessage(fenetre, 306, 1);
    PosterMessage(fenetre, 307, 1);
    PosterMessage(fenetre, 308, 1);
    ligne_etat(fenetre, std::string("TLA déchargé"_w1252.c_str()));
  }
  // This must stay after the three unload commands: the holder code has to remain in place while
  // they run, and must not outlive the sequence.
  effacer_code(TLA_CodePorteurCPS, sizeof TLA_CodePorteurCPS);
  // The host program's request is answered once the sequence is over.
  repondre_terminal(fenetre);
}

void charger_logiciel(int64_t fenetre) {
  ligne_etat(fenetre, std::string("Sélectionnez le logiciel..."_w1252.c_str()));
  char ressource[kTailleRessource] = {};
  uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  DefinirCasSimulation(TLA_CasOperations);
  const int32_t r =
      tla_services().preparer_logiciel(TLA_CasOperations, fenetre, ressource, &zone, &longueur);
  tracer("\nDLG Charger Lecteur TLA (cas %u) = %X   (taille = %lu)",
         static_cast<unsigned>(TLA_CasOperations), static_cast<unsigned>(r),
         static_cast<unsigned long>(longueur));
  // The service may have allocated the zone before it failed, so it is freed here too; after this
  // return, the single release is the one near the end of the function.
  if (r != 0) {
    ligne_erreur(fenetre, "Erreur chargement TLA");
    if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
    return;
  }
  ligne_etat(fenetre, "Chargement TLA en cours...");
  uint16_t s = Appel_KOB_ChargerAppli(ressource, zone, longueur);
  tracer("\nCharger Appli TLA = %X", s);
  // One retry at most: when forcer_version_logiciel returns nonzero, the same zone and length are
  // sent again, and the second status replaces the first for the messages below.
  if (s == kStatutVersionLogiciel && zone != nullptr &&
      tla_services().forcer_version_logiciel(fenetre, zone, longueur) != 0) {
    s = Appel_KOB_ChargerAppli(ressource, zone, longueur);
    tracer("\nCharger Appli TLA = %X", s);
  }
  if (s == 0) {
    ligne_etat(fenetre, std::string("TLA chargé"_w1252.c_str()));
  } else {
    ligne_erreur(fenetre, std::string("Erreur chargement TLA, vérifiez et recommencez"_w1252.c_str()));
    KOB_Err_Code(fenetre, s);
  }
  if (zone != nullptr) Appel_KOB_LibererZoneMem(zone);
  // Reached after a successful load and after one the framework refused: the host gets the same
  // letter and its own parameter back in both cases.
  if (commande_hote()) fin_hote(fenetre, 'O', szParam_KOB);
}

// A range number on 3 digits with leading zeros.
void trois_chiffres(char* d, int64_t v) {
  // Keeps the value within 0 to 999, negative ones included, so that each character below is a
  // digit: 7 gives "007", 1234 gives "234" and -1 gives "999". The buffer needs 4 bytes.
  v = ((v % 1000) + 1000) % 1000;
  d[0] = static_cast<char>('0' + v / 100);
  d[1] = static_cast<char>('0' + v / 10 % 10);
  d[2] = static_cast<char>('0' + v % 10);
  d[3] = '\0';
}

// The range confirmed in the dialog: the dialog's values live only until it closes, so the
// validation takes it.
int32_t g_plage_saisie = 0;
int32_t valider_plage(int64_t, int32_t, char**, int32_t, int32_t, int32_t*, int32_t, int32_t,
                      int32_t* entiers, int32_t nombre, int32_t, double*, int32_t, int32_t,
                      int64_t*, int32_t) {
  // Returning 0 refuses the validation, which leaves g_plage_saisie at the 0 that TLA_SaisirPlage
  // put there.
  if (entiers == nullptr || nombre < 1) return 0;
  g_plage_saisie = entiers[0];
  return 1;
}

// The range field refuses values above 999.
int32_t controle_plage(char* texte, void* valeur) {
  char* fin = nullptr;
  const long v = std::strtol(texte, &fin, 10);
  // Text that does not start with a number is refused as well, since strtol then leaves fin at the
  // beginning. Returning 1 means refused: "999" is stored, "1000" is not.
  if (fin == texte || v > 999) return 1;
  if (valeur != nullptr) *static_cast<int32_t*>(valeur) = static_cast<int32_t>(v);
  return 0;
}

}  // namespace

// On success fills both buffers and returns 0; on a refused speciality returns 1 and leaves them
// untouched. The first needs kTailleRessource bytes, the second at least 9 for the version and its
// end.
int32_t TLA_VerifierSpecialite(int32_t cas, char* ressource, char* version_cdc) {
  DefinirCasSimulation(cas);
  const int32_t s = specialite();
  // Cleared before the speciality test, so that a refusal or a framework failure cannot leave the
  // flag of an earlier identification standing.
  TLA_Etat.identification_valide = 0;
  if (specialite_dentaire(s) || specialite_radiologue(s) || s == 37 || s == 38 || s == 78) {
    erreur(0, std::string("Spécialité de PS incorrecte"_w1252.c_str()),
           "Erreur d'utilisation du TLA");
    return 1;
  }
  lire_ressource_lecteur(ressource);
  std::strcpy(version_cdc, kVersionCdC);
  return 0;
}

// The return value is 0 whatever is found: the verdict is in TLA_Etat.identification_valide, set
// to 1 at the start and cleared by a failed check. A field missing from the zone skips its check
// and does not fail it.
int32_t TLA_ControlerIdentification(int64_t fenetre, const uint8_t* zone, uint64_t longueur) {
  EtatTLA& t = TLA_Etat;
  t.identification_valide = 1;
  const std::string identite = identite_ps();
  // Records the failure without leaving the function, so the later checks still run and fill
  // TLA_Etat, and one identification may show several errors.
  auto echec = [&](const std::string& message, const std::string& titre) {
    t.identification_valide = 0;
    erreur(fenetre, message, titre);
  };

  // The terminal software's requirements-book (CdC) version.
  if (const auto v = champ(zone, longueur, 65, 1, 1)) {
    // Keeps the three characters after the two-letter prefix: "KW140200" gives "140". The size
    // test is needed because substr throws when its start lies beyond the end.
    const std::string chiffres = v->size() > 2 ? v->substr(2, 3) : std::string();
    std::snprintf(t.version, sizeof t.version, "%s", chiffres.c_str());
    // The whole field is compared here, not the three characters kept. A difference gives a
    // warning and leaves the identification valid; Teste_version_TLA turns the test off.
    if (Ini_LireOuiNon(Ini_SectionParametres(), "Teste_version_TLA", 1, profil()) == 1 &&
        *v != kVersionCdC)
      avertissement(fenetre,
                    std::string("Logiciel TLA non compatible du CdC 1.40 - mise à jour recommandée"_w1252.c_str()),
                    "Avertissement");
    const std::string versions = lire("TLA", "Versions", "", 64);
    bool connue = false;
    // Walks the '+'-separated list. For "130+140" the segments are 0 to 3 and 4 to 7; when find
    // meets no more separators, min brings its result back to the end of the text and the loop
    // stops after that segment. Empty segments do not count as a match.
    for (std::size_t debut = 0; debut <= versions.size();) {
      const std::size_t fin = std::min(versions.find('+', debut), versions.size());
      if (versions.compare(debut, fin - debut, t.version) == 0 && fin > debut) connue = true;
      debut = fin + 1;
    }
    if (!connue) {
      const std::string nouvelle =
          versions.empty() ? std::string(t.version) : versions + "+" + t.version;
      // 63 characters plus the terminator fill the 64 bytes asked for when the list is read. A
      // list that would grow beyond that is left as it was.
      if (nouvelle.size() <= 63) ecrire("TLA", "Versions", nouvelle.c_str(), nullptr);
    }
  }
  // Serial number.
  if (const auto v = champ(zone, longueur, 65, 1, 3)) {
    // The serial is also the value stored for the numbering range below, so this step must come
    // before the reservation test.
    std::snprintf(t.serie, sizeof t.serie, "%s", v->substr(0, 20).c_str());
    if (v->empty()) echec(std::string("Numéro de série non renseigné"_w1252.c_str()), "Erreur configuration TLA");
  }
  // Functions code.
  int64_t f = 0;
  if (champ(zone, longueur, 65, 1, 4)) {
    KOB_Get_field_int(65, 1, 4, zone, longueur, &f);
    const int32_t s = specialite();
    const std::string titre = "Erreur de configuration TLA";
    bool auxiliaire = specialite_am(s) || s == 21;
    if (specialite_pr(s) && s != 21) {
      if (f != 1 && f != 3)
        echec(std::string("Fonctionnalités de TLA incorrectes pour un prescripteur"_w1252.c_str()), titre);
      else
        auxiliaire = true;
    }
    if (auxiliaire && f != 2 && f != 3 && f != 5)
      echec(std::string("Fonctionnalités de TLA incorrectes pour un auxiliaire"_w1252.c_str()), titre);
  }
  // FSE numbering range.
  if (champ(zone, longueur, 65, 1, 5)) {
    int64_t n = 0;
    KOB_Get_field_int(65, 1, 5, zone, longueur, &n);
    std::string fin = lire("KORUM-Orbile", "Numéro_FSE_fin"_w1252.c_str(), "", 10);
    // The key is looked up with its accent first, then without, so profiles written either way are
    // understood.
    if (fin.empty()) fin = lire("KORUM-Orbile", "Numero_FSE_fin", "", 10);
    // The workstation's last FSE number must lie below the start of the terminal's range: for
    // range 500, which starts at 500000000, an end of 499999999 passes and 500000000 fails.
    // Without a configured end, 999999999 is assumed, which is beyond the start of every
    // three-digit range, so the check fails.
    const int64_t e = fin.empty() ? 999999999 : std::strtoll(fin.substr(0, 9).c_str(), nullptr, 10);
    if (e >= n * 1000000)
      echec(std::string("Plage de numérotation FSE incorrecte"_w1252.c_str()), "Erreur de configuration TLA ou PdT");
    trois_chiffres(t.plage, n);
    const std::string reserve = lire("TLA", t.plage, "", 64);
    // The profile maps each range to the serial that holds it. A free range, or one already held
    // by this terminal, is written under its serial; another serial there means two terminals
    // would number from the same range.
    if (reserve.empty() || reserve == t.serie)
      ecrire("TLA", t.plage, t.serie, nullptr);
    else
      echec(std::string("Plage de numérotation FSE "_w1252.c_str()) + t.plage + std::string(" déjà réservée par le TLA "_w1252.c_str()) +
                reserve,
            std::string("Erreur de configuration TLA ") + t.serie);
  }
  // The terminal practitioner: the first one with any activity.
  const int32_t n66 = occurrences(zone, longueur, 66);
  t.ps_terminal[0] = '\0';
  for (int32_t o = 1; o <= n66; ++o) {
    int64_t total = 0;
    // Sums fields 3 to 11, including field 8, which is not among the counters kept below. When no
    // practitioner has a positive total, ps_terminal stays empty.
    for (int32_t c = 3; c <= 11; ++c) {
      int64_t v = 0;
      if (KOB_Get_field_int(66, o, c, zone, longueur, &v) != 0) total += v;
    }
    if (total > 0) {
      const std::string ps = champ(zone, longueur, 66, o, 1).value_or("") +
                             champ(zone, longueur, 66, o, 2).value_or("");
      std::snprintf(t.ps_terminal, sizeof t.ps_terminal, "%s", ps.substr(0, 9).c_str());
      break;
    }
  }
  // The profile's identity comes first. Otherwise the terminal's practitioner is used without its
  // ninth character, because field 1 of group 66, compared below, does not include field 2.
  const std::string en_usage =
      identite.empty() ? std::string(t.ps_terminal).substr(0, 8) : identite;
  tracer_texte(identite.empty() ? std::string("\nPS du TLA : "_w1252.c_str()) + en_usage
                                : std::string("\nPS du poste : "_w1252.c_str()) + en_usage);
  // Counters of the practitioner in use: the last occurrence that names it.
  int32_t trouve = 0;
  for (int32_t o = n66; o >= 1; --o)
    if (champ(zone, longueur, 66, o, 1).value_or("") == en_usage) {
      trouve = o;
      break;
    }
  // Paired by position with the field numbers that follow: fse_pdt_sec_part takes field 7 and
  // dre_pdt takes field 9, as 8 is skipped. A new counter must go at the same place in both lists,
  // and the loop bound of 8 must follow.
  int32_t* compteurs[] = {&t.beneficiaires, &t.fse_terminal, &t.fse_pdt,   &t.fse_pdt_sec,
                          &t.fse_pdt_sec_part, &t.dre_pdt,   &t.dre_pdt_sec, &t.dre_pdt_sec_part};
  const int32_t champs[] = {3, 4, 5, 6, 7, 9, 10, 11};
  // A practitioner the terminal does not know is a warning, not a failure; the counters are zeroed
  // so that those of an earlier identification are not taken for this one.
  if (trouve == 0) {
    avertissement(fenetre, std::string("Numéro de PS inconnu dans le TLA"_w1252.c_str()), "Avertissement");
    for (int32_t* c : compteurs) *c = 0;
  } else {
    for (int i = 0; i < 8; ++i) {
      int64_t v = 0;
      if (champ(zone, longueur, 66, trouve, champs[i])) {
        KOB_Get_field_int(66, trouve, champs[i], zone, longueur, &v);
        *compteurs[i] = static_cast<int32_t>(v);
      }
    }
  }
  return 0;
}

// Builds one '+'-separated text, then turns it into the result list. Returns 1 when that list
// cannot be allocated; showing or dropping the window is left to identification.
int32_t TLA_AfficherIdentification(const uint8_t* zone, uint64_t longueur) {
  TexteBorne t;
  t.ligne("Version de Terminal : ", champ(zone, longueur, 65, 1, 2));
  t.ligne(std::string("Numéro de série : "_w1252.c_str()), champ(zone, longueur, 65, 1, 3));
  t.ligne(std::string("Plage de numérotation FSE : "_w1252.c_str()), champ(zone, longueur, 65, 1, 5));
  const int32_t n = occurrences(zone, longueur, 66);
  for (int32_t o = 1; o <= n; ++o) {
    // A row holding one space separates the practitioners. Each takes 10 rows, this one, the
    // number and 8 counters, so two of them with the 3 header rows make 23.
    t.ligne(" ", std::string());
    const auto numero = champ(zone, longueur, 66, o, 1);
    // Number and key are joined into one value; a missing key leaves the number alone, a missing
    // number leaves the row empty.
    t.ligne(std::string("Numéro de PS : "_w1252.c_str()),
            numero ? std::optional<std::string>(*numero +
                                                champ(zone, longueur, 66, o, 2).value_or(""))
                   : std::nullopt);
    static const int32_t champs[] = {3, 4, 5, 6, 7, 9, 10, 11};
    static const char* const libelles[] = {
        "Nombre de bénéficiaires : "_w1252.c_str(),
        "Nombre de FSE Terminal : ",
        "Nombre de FSE Poste de Travail : ",
        "Nombre de FSE Poste de Travail sécurisées : "_w1252.c_str(),
        "Nombre de FSE Poste de Travail sécurisées partiellement : "_w1252.c_str(),
        "Nombre de DRE Poste de Travail : ",
        "Nombre de DRE Poste de Travail sécurisées : "_w1252.c_str(),
        "Nombre de DRE Poste de Travail sécurisées partiellement : "_w1252.c_str()};
    // Labels and field numbers are matched by position, in the same order as the counters of
    // TLA_ControlerIdentification.
    for (int i = 0; i < 8; ++i) t.ligne(libelles[i], champ(zone, longueur, 66, o, champs[i]));
  }
  int32_t nombre = 0;
  char* liste = Resultat_Liste(t.texte, &nombre);
  if (liste == nullptr) {
    erreur(0, "Erreur d'allocation", "Ident. TLA");
    return 1;
  }
  Resultat_Definir(nombre, liste, "Identification TLA", 0);
  return 0;
}

int32_t TLA_EcrireFichierIdentification(const uint8_t* zone, uint64_t longueur) {
  char chemin[1024];
  // Also fills chemin with the path that all the writes below use, so it has to come first.
  Chemin_SupprimerFichierInterface("TLA.par", chemin, sizeof chemin);
  // A null key removes the whole section, so no identification key of an earlier terminal remains
  // beside the new ones.
  WritePrivateProfileString("Identification", nullptr, nullptr, chemin);
  // A field missing from the zone writes no key, which a reader can tell from an empty value.
  // Values are cut to 127 characters, which fit with their terminator in the 128 bytes lire uses
  // by default.
  auto cle = [&](const char* section, const char* nom, int32_t g, int32_t o, int32_t c) {
    if (const auto v = champ(zone, longueur, g, o, c))
      ecrire(section, nom, v->substr(0, 127).c_str(), chemin);
  };
  cle("Identification", "Version_terminal", 65, 1, 2);
  cle("Identification", "Numero_serie", 65, 1, 3);
  cle("Identification", "Plage_numero", 65, 1, 5);
  const int32_t n = occurrences(zone, longueur, 66);
  for (int32_t o = 1; o <= n; ++o) {
    char section[32];
    // Sections are numbered from 1 in the order of the zone: PS_1, PS_2 and so on, whether or not
    // the practitioner has any activity.
    std::snprintf(section, sizeof section, "PS_%i", o);
    const std::pair<const char*, int32_t> cles[] = {
        {"Numero", 1},     {"Cle", 2},          {"Nb_beneficiaires", 3},  {"Nb_FSE_terminal", 4},
        {"Nb_FSE_PdT", 5}, {"Nb_FSE_PdT_sec", 6}, {"Nb_FSE_PdT_sec_part", 7}, {"Nb_DRE_PdT", 9},
        {"Nb_DRE_PdT_sec", 10}, {"Nb_DRE_PdT_sec_part", 11}};
    for (const auto& [nom, c] : cles) cle(section, nom, 66, o, c);
  }
  // With the three names null, the call flushes the cached profile to disk, so that another
  // program can read TLA.par as soon as this returns.
  WritePrivateProfileString(nullptr, nullptr, nullptr, chemin);
  return 0;
}

// Takes the range to propose as text and replaces it with the confirmed one on 3 digits, so the
// buffer needs at least 4 bytes. Returns 0 and leaves it unchanged when the dialog is not
// confirmed.
int32_t TLA_SaisirPlage(int64_t fenetre, char* plage) {
  Dlg_Effacer();
  Dlg_Taille(120, 44);
  Dlg_FenetreParente(fenetre);
  Dlg_Textes(1);
  Dlg_Texte(0, "N° plage :"_w1252.c_str());
  Dlg_Entiers(1, 340);
  Dlg_Entier(0, std::atoi(plage), 1);
  // controle_plage filters what is typed, and valider_plage then copies the accepted number to
  // g_plage_saisie, which is read once the dialog has closed.
  Dlg_EntierControle(0, controle_plage);
  Dlg_SurValidation(valider_plage);
  g_plage_saisie = 0;
  if (Dlg_Executer("Paramétrer la plage de n° du TLA en cours"_w1252.c_str(), fenetre) != 1)
    return 0;
  trois_chiffres(plage, g_plage_saisie);
  return 1;
}

// Used by command 310 and by identifier when the terminal reports that it has no range. Returns 1
// only when the framework accepted the data; a cancelled dialog, a failed allocation or a refusal
// gives 0.
int32_t TLA_ChargerDonnees(int64_t fenetre) {
  char ressource[kTailleRessource];
  lire_ressource_lecteur(ressource);
  char plage[8] = "001";
  if (TLA_SaisirPlage(fenetre, plage) != 1) return 0;
  ZoneExtensible zone;
  if (!zone.allouer(512)) return 0;
  // The explicit length is needed: the text starts with a zero byte, and without it the string
  // would be empty. The 3 range digits follow, which makes a field of 9 bytes.
  std::string donnees("\x00\x00\xA0\x05\x80\x03", 6);
  donnees += std::string(plage, 3);
  zone.ajouter(200, {donnees});
  tracer_zone(zone.donnees(), zone.utilise());
  DefinirCasSimulation(TLA_CasOperations);
  const uint16_t s = Appel_KOB_ChargerDonneesTLA(ressource, zone.donnees(), zone.utilise());
  tracer("\nChargerDonneesTLA = %X", s);
  if (s != 0) {
    KOB_Err_Code(fenetre, s);
    return 0;
  }
  return 1;
}

void TLA_Commande(int64_t fenetre, CodeCommande code) {
  switch (code) {
    case 300: gestion(fenetre); break;
    case 301: identification(fenetre); break;
    case 302: identification_silencieuse(fenetre); break;
    case 303: charger(fenetre); break;
    case 304: decharger(fenetre); break;
    case 309: charger_logiciel(fenetre); break;
    case 310: TLA_ChargerDonnees(fenetre); break;
    // Codes 305 to 308 arrive here, as TLA_Installer registers this one handler for the whole span
    // from 300 to 310.
    default: TLA_CommandeFactures(fenetre, code); break;
  }
}

void TLA_Installer() {
  // A command added beyond 310 needs this bound raised as well as a case in TLA_Commande,
  // otherwise it never reaches the switch.
  for (CodeCommande c = 300; c <= 310; ++c) Commande_DefinirGestionnaire(c, TLA_Commande);
  tla::installer_carte();
}
