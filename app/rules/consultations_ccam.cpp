/*
 * Each lookup turns one question about an act, a fund or a date into a request to the act-coding
 * framework, then reduces the answer to a text, a number or a yes/no. Lookups by code use the
 * working date or the caller's date; lookups by act wrap the invoice zone in an ActeVOD and take
 * the date, and where needed the code, from it. Both forms of the "CCAM-22" and "CCAM-25" lookups
 * share one decoder each. The installer hands the act form of "CCAM-22" to the invoice builder,
 * with its return value inverted.
 */
#include "consultations_ccam.h"

#include <cstdio>
#include <string>

#include "acte_pour_fse.h"
#include "chargement_frameworks.h"
#include "configuration_demarrage.h"
#include "conversions_carte.h"
#include "fenetres_texte.h"
#include "requetes_vod.h"
#include "specialite_executant.h"

namespace {

// The static answers of the text lookups, one per lookup.
struct Tampons {
  char regroupement[16];
  char activites[16];
  char prix[16];
  char libelle_court[80];
  char libelle_long[256];
};
// One instance for the whole program, zeroed before first use, so its texts start out empty.
Tampons& tampons() {
  static Tampons t;
  return t;
}

// Taking the array by reference lets the compiler deduce its real size. At most N - 1 characters
// are kept: a 100-character label in an 80-byte buffer gives 79. string::copy writes no
// terminator, so it is added by hand.
template <std::size_t N>
void copier(char (&tampon)[N], const std::string& texte) {
  const std::size_t n = texte.size() < N - 1 ? texte.size() : N - 1;
  texte.copy(tampon, n);
  tampon[n] = '\0';
}

// Building a std::string from a null pointer is undefined, so null becomes the empty text and the
// request goes out with an empty code.
std::string texte(const char* t) { return t == nullptr ? std::string() : std::string(t); }

// A label without its final line feed, then its final carriage return.
template <std::size_t N>
const char* libelle(char (&tampon)[N], const char* identifiant, const char* code) {
  // Emptied before the request, so a refusal returns "" and not the preceding label.
  tampon[0] = '\0';
  const std::string c = texte(code);
  ReponseVOD r;
  if (VOD_ConsulterGroupes(identifiant, DateTravailVOD(), {{3100, {c}}}, r) != 0) return tampon;
  std::string l = r.champ(3112, 1, 1).value_or("");
  // At most one of each is removed, in this order: "x\r\n" gives "x", but "x\n\r" loses only its
  // carriage return.
  if (!l.empty() && l.back() == '\n') l.pop_back();
  if (!l.empty() && l.back() == '\r') l.pop_back();
  copier(tampon, l);
  return tampon;
}

// "CCAM-22" answered: 1 for '1', or '3' under the condition.
int32_t indicateur_22(const ReponseVOD& r, bool condition, int32_t* indicateur) {
  // An absent field and an empty one differ. Absent, the function answers 0 and leaves *indicateur
  // alone; empty, it reads as '\0', sets *indicateur to 0 and answers 1. The caller must have
  // ruled out a null pointer.
  const auto t = r.champ(3118, 1, 1);
  if (r.statut != 0 || !t) return 0;
  const char c = t->empty() ? '\0' : (*t)[0];
  *indicateur = c == '1' || (c == '3' && condition) ? 1 : 0;
  return 1;
}

// Same contract as indicateur_22: an empty field counts as an answer and gives '\0'.
int32_t caractere_25(const ReponseVOD& r, char* caractere) {
  const auto t = r.champ(3118, 1, 1);
  if (r.statut != 0 || !t) return 0;
  *caractere = t->empty() ? '\0' : (*t)[0];
  return 1;
}

ActeVOD acte(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  return ActeVOD{g, o, zone, utilise};
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// By code, at the working date.

const char* CCAM42_Consulter(const char* code) {
  char* t = tampons().regroupement;
  t[0] = '\0';
  const std::string c = texte(code);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-42", DateTravailVOD(), {{3101, {c, "1"}}}, r) == 0)
    copier(tampons().regroupement, r.champ(3118, 1, 1).value_or(""));
  return t;
}

const char* CCAM6_Activites(const char* code) {
  // A reference to the array, not a pointer: sizeof t below must be 16, and copier needs the size
  // too.
  char(&t)[16] = tampons().activites;
  t[0] = '\0';
  const std::string c = texte(code);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-6", DateTravailVOD(), {{3101, {c, "1"}}}, r) != 0) return t;
  // Occurrence k's field 1 at position k - 1: one-character codes follow one another.
  std::string codes;
  // Stops at occurrence 15, which leaves one byte for the terminator.
  for (int32_t k = 1; k < static_cast<int32_t>(sizeof t); ++k) {
    const auto a = r.champ(3118, k, 1);
    // "1", "2", "4" give "124". An empty occurrence ends the list at the next step: after "1", ""
    // the text has one character where k = 3 needs two. A longer code is cut by its successor:
    // "12" then "3" gives "13".
    if (!a || codes.size() < static_cast<std::size_t>(k - 1)) break;
    codes = codes.substr(0, static_cast<std::size_t>(k - 1)) + *a;
  }
  copier(t, codes);
  return t;
}

const char* CCAM_PrixActe(const char* code) {
  char(&t)[16] = tampons().prix;
  t[0] = '\0';
  const std::string c = texte(code);
  // The price also depends on these two classes, which the caller does not pass: the same code can
  // give another price once they change.
  const std::string secteur = std::to_string(ClasseSecteurVOD());
  const std::string couverture = std::to_string(ClasseCouvertureVOD());
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-37", DateTravailVOD(),
                           {{3102, {c, "1", "0"}}, {3103, {secteur, couverture}}}, r) != 0)
    return t;
  const auto p = r.champ(3117, 1, 1);
  // Without this test an empty answer would be padded to "000" and shown as "0.00", a price nobody
  // gave.
  if (!p || p->empty()) return t;
  std::string centimes = *p;
  // Three digits guarantee one before the point and keep size() - 2 from wrapping round below
  // zero.
  if (centimes.size() < 3) centimes.insert(0, 3 - centimes.size(), '0');
  const std::string prix = centimes.substr(0, centimes.size() - 2) + "." + centimes.substr(centimes.size() - 2);
  // Not left to copier, which would cut the text and so show a different amount.
  if (prix.size() < sizeof t) copier(t, prix);
  return t;
}

// Separate buffers let a caller hold the short and long labels of an act at the same time.
const char* CCAM7_Libelle(const char* code) { return libelle(tampons().libelle_court, "CCAM-7", code); }
const char* CCAM8_Consulter(const char* code) { return libelle(tampons().libelle_long, "CCAM-8", code); }

// ---------------------------------------------------------------------------------------------
// By code, at a given date.

int32_t CCAM22_IndicateurCode(const char* code, const char* date, int32_t condition,
                              int32_t* indicateur) {
  const std::string c = texte(code);
  ReponseVOD r;
  // The status is not tested here because indicateur_22 reads it from r.
  VOD_ConsulterGroupes("CCAM-22", texte(date), {{3100, {c}}}, r);
  return indicateur == nullptr ? 0 : indicateur_22(r, condition != 0, indicateur);
}

int32_t CCAM25_IndicateurCode(const char* code, const char* date, char* caractere) {
  const std::string c = texte(code);
  ReponseVOD r;
  VOD_ConsulterGroupes("CCAM-25", texte(date), {{3100, {c}}}, r);
  return caractere == nullptr ? 0 : caractere_25(r, caractere);
}

int32_t TB07_Seuil(const char* caisse, const char* date, int64_t* seuil) {
  const std::string c = texte(caisse);
  ReponseVOD r;
  if (VOD_ConsulterGroupes("TB07-1", texte(date), {{3120, {c}}}, r) != 0 || seuil == nullptr)
    return 0;
  const auto s = r.nombre(3117, 1, 1);
  if (!s) return 0;
  *seuil = *s;
  return 1;
}

int32_t TB08_Consulter(const char* date) {
  const std::string caisse = CodeCaisseVOD();
  ReponseVOD r;
  if (VOD_ConsulterGroupes("TB08-1", texte(date), {{3120, {caisse}}}, r) != 0) return 0;
  return r.caractere(3116) == 'O' ? 1 : 0;
}

int32_t CCAM_ParcourirFiltre(const char* filtre, void (*rappel)(const char* code)) {
  ReponseVOD r;
  if (VOD_ParFiltre(filtre == nullptr ? "" : filtre, r) != 0) return 0;
  // Field 1 of group 3000 is skipped: in {"2", "HBQK002", "HBGD035"} the codes are fields 2 and 3,
  // and the absent field 4 ends the walk.
  for (int32_t n = 2;; ++n) {
    const auto code = r.champ(3000, 1, n);
    if (!code) break;
    // Rebuilt at each turn, so the pointer is valid only during the call: a callback that keeps a
    // code must copy it.
    char c[16];
    copier(c, *code);
    if (rappel != nullptr) rappel(c);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// By act.

int32_t CCAM22_IndicateurActe(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                              int32_t* indicateur) {
  const ActeVOD a = acte(g, o, zone, utilise);
  const auto code = a.detail(2);
  if (!code || code->empty()) {
    if (indicateur != nullptr) *indicateur = 1;
    return 0;
  }
  ReponseVOD r;
  VOD_ConsulterGroupes("CCAM-22", a.date(), {{3100, {*code}}}, r);
  const auto remboursement = a.detail(11);
  const bool exceptionnel = remboursement && !remboursement->empty() && (*remboursement)[0] == 'O';
  return indicateur == nullptr ? 0 : indicateur_22(r, exceptionnel, indicateur);
}

int32_t CCAM25_Consulter(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                         char* caractere) {
  const ActeVOD a = acte(g, o, zone, utilise);
  // Unlike CCAM22_IndicateurActe, an act without a detail is still asked about, with an empty
  // code.
  const std::string code = a.detail(2).value_or("");
  ReponseVOD r;
  VOD_ConsulterGroupes("CCAM-25", a.date(), {{3100, {code}}}, r);
  return caractere == nullptr ? 0 : caractere_25(r, caractere);
}

int32_t Acte_SeuilTB07(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise,
                       int64_t* seuil) {
  const ActeVOD a = acte(g, o, zone, utilise);
  const std::string caisse = CodeCaisseVOD();
  ReponseVOD r;
  // The status is not tested at once, since a refused call must be traced too.
  VOD_ConsulterGroupes("TB07-1", a.date(), {{3120, {caisse}}}, r);
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "Seuil TB07-1 = %X  (taille=%u)", r.statut,
                static_cast<unsigned>(r.longueur));
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (r.zone != nullptr && r.longueur != 0) KOB_Trace_zone(Fen_Trace(), r.zone, r.longueur);
  bool trouve = false;
  if (r.statut == 0) {
    if (const auto s = r.nombre(3117, 1, 1)) {
      // Written before the "CCAM-25" test, so *seuil can be filled although the function answers
      // 0.
      if (seuil != nullptr) *seuil = *s;
      trouve = true;
    }
  }
  // Comes after the last read of r, the threshold having been copied out, and before the second
  // request.
  r.liberer();
  char indicateur = '0';
  // An unanswered "CCAM-25" excludes nothing: the threshold stands.
  if (CCAM25_Consulter(g, o, zone, utilise, &indicateur) != 0 && indicateur == '5') return 0;
  return trouve ? 1 : 0;
}

int32_t ControlerCCcam(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  if (Handle_VOD() == nullptr || Configuration_Reglages().ccam == 0) return 1;
  const ActeVOD a = acte(g, o, zone, utilise);
  char specialite[16];
  std::snprintf(specialite, sizeof specialite, "%02d",
                static_cast<int>(SpecialiteExecutant(g, o, zone, utilise)));
  // The code field of the act itself, not the CCAM code of its detail that the other lookups send.
  const std::string code = a.code().value_or("");
  RequeteVOD requete;
  if (!requete.ajouter({3200, {specialite, code}})) return 0;
  char resultat = '\0';
  return VOD_Controler("C-Ccam", a.date(), requete, &resultat) == 0 && resultat == 'O' ? 1 : 0;
}

int32_t CCAM1_Consulter(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  const ActeVOD a = acte(g, o, zone, utilise);
  const std::string code = a.detail(2).value_or("");
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-1", a.date(), {{3100, {code}}}, r) == 0 && r.caractere(3116) == 'O')
    return 1;
  // Reached after a failed call and also after an answer other than 'O', so the local table can
  // accept an act that the framework refused.
  if (Configuration_Reglages().ccam_bis != 0) return CCAMbis_Services().ActeConnu(g, o, zone, utilise);
  return 0;
}

int32_t CCAM2_ActiviteValide(int32_t g, int32_t o, const uint8_t* zone, uint64_t utilise) {
  const ActeVOD a = acte(g, o, zone, utilise);
  const std::string code = a.detail(2).value_or("");
  const std::string activite = a.detail(4).value_or("");
  const char attendue = activite.empty() ? '0' : activite[0];
  ReponseVOD r;
  if (VOD_ConsulterGroupes("CCAM-2", a.date(), {{3100, {code}}}, r) != 0) return 0;
  // An empty occurrence is passed over; the first absent one ends the search with 0.
  for (int32_t k = 1;; ++k) {
    const auto t = r.champ(3118, k, 1);
    if (!t) return 0;
    if (!t->empty() && (*t)[0] == attendue) return 1;
  }
}

void ConsultationsCCAM_Installer() {
  // The invoice builder reads 0 as "indicator read".
  ActePourFSE_DefinirIndicateur([](int32_t g, int32_t o, const uint8_t* zone, uint64_t l,
                                   int32_t* indicateur) {
    // An act without a CCAM detail answers 0 and so arrives here as 1, with *indicateur already
    // set to 1.
    return CCAM22_IndicateurActe(g, o, zone, l, indicateur) == 1 ? 0 : 1;
  });
}
