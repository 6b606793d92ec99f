/*
 * Turns argument texts split at backslashes into answer texts and hands them back to the host
 * under a result letter. The Fonction_Reponse functions compute an answer without sending it; the
 * matching KOB_Fonction functions call them, then send the result through repondre. Items are read
 * by position, so each function checks how many it received before indexing. The filter search
 * also keeps static state, shared between Fonction_ReponseCCAMFiltre and its callback garder_code,
 * so one search must end before another begins.
 */
#include "fonctions_commande.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "actes_simples.h"
#include "appels_kob.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_ccam.h"
#include "consultations_ccam.h"
#include "conteneurs.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "droits_cmu_apias.h"
#include "exoneration.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "reglages_tarifs.h"
#include "retour.h"
#include "specialites.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

// The Windows-1252 texts, named once: clang 14 fails on these literals inside expressions.
constexpr const char* kNiExoneration = "ni exonération, ni modulation"_w1252.c_str();
constexpr const char* kNonRembourse = "non remboursé"_w1252.c_str();
constexpr const char* kTropNombreuses = "Erreur: trop nombreuses occurences trouvées"_w1252.c_str();
constexpr const char* kNonConcerne = "Non concerné"_w1252.c_str();

// The interaction flag that the letter '§' sets; each function clears it before answering.
constexpr uint64_t kBitInteraction = 0x200000;
// Room reserved at the end of the answer for each consultation.
constexpr std::size_t kReserveConsultation = 4096;
constexpr std::size_t kTailleLibelleExoneration = 80;
// The speciality of the invoice: group 1120, field 6.
constexpr int32_t kGroupePraticien = 1120, kChampSpecialite = 6;

// The argument text split at '\' into its items (a copy of at most 1 023 characters, so that the
// split never writes into the caller's text).
std::vector<std::string> items(const char* argument) {
  std::string copie = std::string(argument ? argument : "").substr(0, kTailleArgumentFonction);
  copie = copie.c_str();  // a NUL inside ends the text, as it does for the caller
  std::vector<std::string> r;
  Decoupage* d = Decoupage_Creer(copie.data(), '\\');
  if (d == nullptr) return r;
  const uint16_t n = Decoupage_Nombre(d);
  for (int32_t k = 0; k < n; ++k) {
    const char* e = Decoupage_Element(d, k);
    // Copied out because d is released before the return. A null element becomes an empty item, so
    // the items after it keep their numbers.
    r.emplace_back(e ? e : "");
  }
  Decoupage_Liberer(d);
  return r;
}

// Only the first character counts: "1", "O" and "1K" mean yes; an empty text, "0" or a lower-case
// "o" means no.
bool oui(const std::string& drapeau) {
  return !drapeau.empty() && (drapeau[0] == '1' || drapeau[0] == 'O');
}

void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

// The flag is cleared first, so it is already down when KOB_Retour runs.
void repondre(int64_t fenetre, char lettre, const std::string& texte) {
  Mode_KOB &= ~kBitInteraction;
  KOB_Retour(fenetre, lettre, texte.c_str(), Chemin_ProfilPrincipal());
}

// What the filter search keeps while the framework lists its codes.
struct Filtre {
  std::string regroupement, mot1, mot2, reponse;
  // Set from the number of items received, not from their content: an empty word that was given
  // still counts as a criterion, and is found in any label.
  bool avec_regroupement = false, avec_mot1 = false, avec_mot2 = false;
};
Filtre& filtre() {
  static Filtre f;
  return f;
}

// Called by the listing for each code; a code is kept only when it meets every criterion given.
// The label goes through MajusculesAscii but the words are compared as they came, so the caller
// has to supply them in capitals.
void garder_code(const char* code) {
  Filtre& f = filtre();
  std::string libelle = CCAM8_Consulter(code);
  MajusculesAscii(libelle.data());
  if (f.avec_regroupement && f.regroupement != CCAM42_Consulter(code)) return;
  if (f.avec_mot1 && libelle.find(f.mot1) == std::string::npos) return;
  if (f.avec_mot2 && libelle.find(f.mot2) == std::string::npos) return;
  // The separator depends on the answer so far, not on a counter, since rejected codes leave no
  // trace: "HBLD001" then "HBLD002" gives "HBLD001+HBLD002".
  if (!f.reponse.empty()) f.reponse += '+';
  f.reponse += code;
}

}  // namespace

// The match is exact and case-sensitive, so "cmu" gives 0, as does null.
uint16_t Fonction_TypeDroit(const char* mot) {
  const std::string m = mot ? mot : "";
  if (m == "CMU") return kDroitCMU;
  if (m == "SCMU") return kDroitSCMU;
  if (m == "AMEB") return kDroitAMEB;
  if (m == "AMEC") return kDroitAMEC;
  if (m == "AME") return kDroitAME;
  return 0;
}

std::string Fonction_TexteTaux(int32_t taux) {
  if (taux >= 1 && taux <= 100) {
    char t[32];
    std::snprintf(t, sizeof t, "%d %%", taux);
    return t;
  }
  if (taux == 0) return std::string(kNiExoneration);
  // Negative rates end here too, not only those above 100.
  return std::string(kNonRembourse);
}

std::string Fonction_ReponseCCAM(const char* argument) {
  const std::vector<std::string> it = items(argument);
  std::string reponse;
  const std::string code = it.size() > 0 ? it[0] : "", date = it.size() > 1 ? it[1] : "";
  std::vector<char> tampon(kReserveConsultation);
  // Items 0 and 1 are the code and the date, so the types start at 2; with fewer than three items
  // the answer is empty.
  for (std::size_t k = 2; k < it.size(); ++k) {
    if (k > 2) reponse += '\\';
    // The buffer serves all the types in turn. Emptying it keeps the previous type's text out of
    // the answer when a consultation writes nothing.
    tampon[0] = '\0';
    CCAM_ConsulterDonnee(0, it[k].c_str(), code.c_str(), date.c_str(), "1", "", "", tampon.data(),
                         tampon.size());
    reponse += tampon.data();
    tracer("\n\nCCAM_Consult(");
    tracer(it[k].c_str());
    tracer(") OK");
  }
  return reponse;
}

std::string Fonction_ReponseCCAMFiltre(const char* argument) {
  const std::vector<std::string> it = items(argument);
  Filtre& f = filtre();
  // Starts from a blank state, so that no code or criterion of an earlier search remains.
  f = Filtre{};
  f.avec_regroupement = it.size() > 1;
  f.avec_mot1 = it.size() > 2;
  f.avec_mot2 = it.size() > 3;
  if (f.avec_regroupement) f.regroupement = it[1];
  if (f.avec_mot1) f.mot1 = it[2];
  if (f.avec_mot2) f.mot2 = it[3];
  CCAM_ParcourirFiltre(it.empty() ? "" : it[0].c_str(), garder_code);
  std::string reponse = f.reponse;
  f = Filtre{};
  // Tested once the listing has ended; a text of exactly 2048 characters still passes. With
  // seven-character codes, 256 of them take 256 * 7 + 255 = 2047 characters and are returned,
  // while 257 take 2055 and give the message instead.
  if (reponse.size() > kMaximumReponseFiltre)
    reponse = std::string(kTropNombreuses);
  return reponse;
}

std::string Fonction_ReponseExoneration(int64_t fenetre, const char* argument) {
  const std::vector<std::string> it = items(argument);
  std::string reponse;
  // Three leading items and one full triple make six, the least that yields an answer.
  if (it.size() <= 5) return reponse;
  // k + 2 must be a valid index, so only whole triples are read: with 8 items, the triple at 3 to
  // 5 is used and items 6 and 7 are dropped.
  for (std::size_t k = 3; k + 2 < it.size(); k += 3) {
    if (k > 3) reponse += '\\';
    const std::string& couverture = it[k];
    // The coverage is cut into its first character and up to four more: "10234" gives "1" and
    // "0234". A shorter text gives a shorter or empty second part.
    const std::string ald = couverture.substr(0, 1),
                      suite = couverture.size() > 1 ? couverture.substr(1, 4) : "";
    // Label and rate are declared inside the loop, so each triple starts from an empty label and
    // rate 0.
    char libelle[kTailleLibelleExoneration] = {};
    int32_t taux = 0;
    SimulerExoneration(fenetre, ald.c_str(), suite.c_str(), oui(it[k + 1]) ? 1 : 0,
                       oui(it[k + 2]) ? 1 : 0, it[0].c_str(), it[1].c_str(), it[2].c_str(),
                       libelle, sizeof libelle, &taux);
    reponse += Fonction_TexteTaux(taux);
    reponse += '\\';
    reponse += libelle;
  }
  return reponse;
}

std::string Fonction_ReponseCMUAME(const char* argument, const uint8_t* zone_carte,
                                   uint64_t longueur) {
  const std::vector<std::string> it = items(argument);
  std::string reponse;
  // A last type without its date is ignored, as a cut triple is for the exoneration.
  for (std::size_t k = 0; k + 1 < it.size(); k += 2) {
    if (k > 0) reponse += '\\';
    char jjmmaa[16] = {}, aaaammjj[16] = {};
    // The date takes two steps, first to the short form, then to the eight-digit one read below.
    DateVersJJMMAA(it[k + 1].c_str(), jjmmaa);
    DateJJMMAAVersAAAAMMJJ(jjmmaa, aaaammjj);
    uint32_t date = 0;
    // Reads up to eight digits into a number, "20240315" becoming 20240315, and stops at the first
    // other character; an empty text leaves the date at 0.
    for (int i = 0; i < 8 && aaaammjj[i] >= '0' && aaaammjj[i] <= '9'; ++i)
      date = date * 10 + static_cast<uint32_t>(aaaammjj[i] - '0');
    // An unknown word is still submitted, as type 0. Any result other than 1 is answered "N".
    const int32_t droit =
        KOB_Droits_CMUAME(Fonction_TypeDroit(it[k].c_str()), date, zone_carte, longueur);
    reponse += droit == 1 ? "O" : "N";
  }
  return reponse;
}

std::string Fonction_ReponsePdS(const uint8_t* zone_facture, uint64_t longueur) {
  int64_t specialite = 0;
  KOB_Get_field_int(kGroupePraticien, 1, kChampSpecialite, zone_facture, longueur, &specialite);
  // The speciality is tested before any property, so a speciality that EstSpecialitePR rejects
  // gets this one text. For the others, an empty answer means that no property holds.
  if (EstSpecialitePR(static_cast<int32_t>(specialite)) == 0) return std::string(kNonConcerne);
  std::string reponse;
  const auto ajouter = [&reponse](bool vrai, const char* propriete) {
    if (!vrai) return;
    if (!reponse.empty()) reponse += '\\';
    reponse += propriete;
  };
  ajouter(PdS_ExcluParDate() != 0, "Exclusion PdS date");
  ajouter(PdS_ExcluParPS(zone_facture, longueur) != 0, "Exclusion PdS PS");
  ajouter(PdS_ExcluParPatient(zone_facture, longueur) != 0, "Exclusion PdS patient");
  ajouter(PdS_ExcluParActes(zone_facture, longueur) != 0, "Exclusion PdS actes");
  ajouter(PdS_Urgence(zone_facture, longueur) != 0, "Urgence");
  return reponse;
}

int32_t KOB_Fonction_CCAM(int64_t fenetre, const char* argument) {
  const std::string reponse = Fonction_ReponseCCAM(argument);
  repondre(fenetre, 'C', reponse);
  tracer("\nKOB_Fonction_CCAM() OK");
  return 1;
}

int32_t KOB_Fonction_CCAMFiltre(int64_t fenetre, const char* argument) {
  const std::string reponse = Fonction_ReponseCCAMFiltre(argument);
  repondre(fenetre, 'F', reponse);
  tracer("\nKOB_Fonction_CCAMFiltre() OK");
  return 1;
}

int32_t KOB_Fonction_Exoneration(int64_t fenetre, const char* argument) {
  repondre(fenetre, 'C', Fonction_ReponseExoneration(fenetre, argument));
  return 1;
}

int32_t KOB_Fonction_CMUAME(int64_t fenetre, const char* argument, const uint8_t* zone_carte,
                            uint64_t longueur) {
  const std::string reponse = Fonction_ReponseCMUAME(argument, zone_carte, longueur);
  repondre(fenetre, 'C', reponse);
  tracer("\nKOB_Fonction_CMUAME() OK");
  return 1;
}

int32_t KOB_Fonction_Actes(int64_t fenetre, const char* argument) {
  const std::vector<std::string> it = items(argument);
  // An item that was not given reads as empty, so a short argument still leads to the pricing
  // call, with empty texts and flags at no.
  const auto item = [&it](std::size_t k) { return k < it.size() ? it[k] : std::string(); };
  const auto sans_premier = [](const std::string& t) { return t.empty() ? t : t.substr(1); };
  // Item 4 carries two values, a flag in its first character and the letter after it: "1K" gives
  // yes and "K". The coverage is passed whole and also without its first character.
  const std::string couverture = item(2), suite = sans_premier(couverture),
                    lettre = sans_premier(item(4)), regime = item(0), praticien = item(1);
  KOB_Actes_simple(fenetre, couverture.c_str(), suite.c_str(), oui(item(3)), oui(item(4)),
                   lettre.c_str(), regime.c_str(), praticien.c_str());
  tracer("\nKOB_Actes_simple() OK");
  // Sent after the pricing call has returned; the empty text under 'A' only tells the host that
  // the function has ended.
  repondre(fenetre, 'A', "");
  tracer("\nKOB_Fonction_Actes() OK");
  return 1;
}

int32_t KOB_Fonction_PdS(int64_t fenetre, const uint8_t* zone_facture, uint64_t longueur) {
  repondre(fenetre, 'S', Fonction_ReponsePdS(zone_facture, longueur));
  return 1;
}

int32_t KOB_Fonction_CasSimulation(int32_t cas) {
  DefinirCasSimulation(cas);
  return 0;
}

void FonctionsCommande_Installer() {
  CommandesCCAM_Installer();
  ReglagesTarifs_Installer();
}
