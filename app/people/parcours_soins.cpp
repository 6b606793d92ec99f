/*
 * Collects the care pathway situation, the declaration of a treating doctor and the name of the
 * referring doctor, then writes them to [MT] of the acts file. `DialogueParcoursSoins` resets the
 * shared state, has `construire` fill the dialog model from the invoice and from that file, and
 * then either shows the dialog or concludes it unseen. In both cases the validation callback
 * checks the entry and copies the final values to `etat()`, from which they are written once the
 * model is gone. The dialog works with labels while the file stores codes, so table "SitPdS" is
 * read in both directions.
 */
#include "parcours_soins.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base_patients.h"
#include "cases_oui_non.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "cp1252.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "parcours_soins_regles.h"
#include "profils.h"
#include "rappels_dialogues.h"
#include "ressources.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr uint64_t kBitSansAffichage = 0x20;  // letter 'A'
constexpr const char* kSection = "MT";
constexpr const char* kTable = "SitPdS";
constexpr int32_t kSituation = 0, kNom = 1, kPrenom = 2;  // text fields
constexpr int32_t kOui = 0, kNon = 1;                      // check boxes
// Lengths without the terminator: buffers and profile reads need one more byte.
constexpr std::size_t kLongueurNom = 25, kLongueurPrenom = 15;

// What the callbacks of one entry share: the patient base file (empty when none) and the
// patient key; the values the dialog ended with (the model is cleared when it ends).
struct EtatParcours {
  std::string fichier_patient;
  std::string cle_patient;
  std::vector<std::string> textes;
  int32_t oui = 0, non = 0;
  // The refusal message of the last check, empty when it passed; the path without display shows it
  // after the model is cleared.
  std::string refus;
};
// The dialog callbacks receive no context argument, so what they share lives in this single static
// object. Two entries cannot be open at the same time.
EtatParcours& etat() {
  static EtatParcours e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

// The first interface file that `Chemin_Interface` answers for wins, Actes.par before OBActes.par,
// and the main profile serves when there is none. The result is both read for the initial values
// and written at the end.
std::string source() {
  char c[1024];
  if (Chemin_Interface("Actes.par", c, sizeof c) != 0) return c;
  if (Chemin_Interface("OBActes.par", c, sizeof c) != 0) return c;
  return profil();
}

// Reads occurrence 1 of the group and cuts the text to `max` bytes. A missing field and an empty
// one both return an empty string; `present` tells them apart.
std::string champ_facture(int32_t g, int32_t n, std::size_t max, bool* present = nullptr) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  const bool trouve = ZoneFacture.donnees != nullptr &&
                      KOB_Find_field(g, 1, n, ZoneFacture.donnees, ZoneFacture.utilise, &d, &l) != 0;
  if (present != nullptr) *present = trouve;
  if (!trouve) return {};
  return std::string(reinterpret_cast<const char*>(d), l < max ? l : max);
}

// "<birth date>/<twin rank>/<NIR>" of group 1130.
std::string cle_patient() {
  // Missing fields leave their part empty but the slashes stay, so without an invoice the key is
  // "//". It is compared as a whole with `Cle_patient` of Actes_MT.par.
  return champ_facture(1130, 4, 8) + "/" + champ_facture(1130, 5, 1) + "/" +
         champ_facture(1130, 2, 13);
}

// The situation's line of "SitPdS": column n of the code's line.
std::string colonne(const std::string& code, int32_t n, bool* lue = nullptr) {
  char t[256] = {};
  const bool ok =
      !code.empty() && Table_Lire(code.c_str(), code.size(), n, kTable, t, sizeof t) != 0;
  // `lue` tells an empty cell, where the line exists, from a code that has no line.
  if (lue != nullptr) *lue = ok;
  return ok ? std::string(t) : std::string();
}

// The code of a label (the line whose column 1 equals it); empty when none.
std::string code_du_libelle(const char* libelle) {
  char t[1024] = {};
  // The reverse of `colonne(code, 1)`. The code is found again from the label alone, so the labels
  // of the table have to differ from one another.
  if (libelle == nullptr || libelle[0] == '\0' ||
      Table_ChercherParColonne(libelle, 1, kTable, t, sizeof t) == 0)
    return {};
  return t;
}

std::string filtre(std::string v) {
  // The filter rewrites its buffer, here the function's own copy; its verdict is ignored because
  // this only prepares initial values.
  if (!v.empty()) FiltrerChampMajuscule(v.data(), v.size());
  return v;
}

bool vide(char** t, int32_t tn, int32_t i) {
  // An index past the end, a null pointer and an empty string all count as empty.
  return i >= tn || t[i] == nullptr || t[i][0] == '\0';
}

// Copies a name into a text field of the callback (cut to the field's length).
void remplir(char** t, int32_t tn, int32_t i, const std::string& v, std::size_t max) {
  // `t[i]` must have room for `max` + 1 bytes, as the terminator is written after the copied text.
  // An empty value leaves the field as it was.
  if (v.empty() || i >= tn || t[i] == nullptr) return;
  const std::size_t n = v.size() < max ? v.size() : max;
  std::memcpy(t[i], v.data(), n);
  t[i][n] = '\0';
}

// The referring doctor of a file's [MT] (`Prenom` over `Prénom`) into the empty name fields;
// the fields filled are added to the refresh list.
void prendre_medecin(const std::string& fichier, char** t, int32_t tn, int32_t t_base,
                     std::vector<int32_t>& rafraichir) {
  const std::string nom = Ini_LireCle(kSection, "Nom", "", fichier.c_str(), kLongueurNom + 1);
  const std::string accentue =
      Ini_LireCle(kSection, "Prénom"_w1252.c_str(), "", fichier.c_str(), kLongueurPrenom + 1);
  // The accented key is only the default here, so `Prenom` wins when both are present.
  const std::string prenom =
      Ini_LireCle(kSection, "Prenom", accentue.c_str(), fichier.c_str(), kLongueurPrenom + 1);
  if (!nom.empty()) {
    remplir(t, tn, kNom, nom, kLongueurNom);
    // The refresh list holds control numbers, not indexes, hence the base added to the field's
    // rank.
    rafraichir.push_back(t_base + kNom);
  }
  if (!prenom.empty()) {
    remplir(t, tn, kPrenom, prenom, kLongueurPrenom);
    rafraichir.push_back(t_base + kPrenom);
  }
}

void libelle(int32_t i, const char* t, int32_t x, int32_t y, int32_t l, int32_t h) {
  Dlg_Texte(i, t);
  Dlg_TextePosition(i, x, y, l, h);
}

int32_t garder_puis_controler(int64_t f, int32_t td, char** t, int32_t tn, int32_t bd, int32_t* b,
                              int32_t bn, int32_t id, int32_t* i, int32_t in, int32_t nd,
                              double* n, int32_t nn, int32_t dd, int64_t* d, int32_t dn) {
  EtatParcours& e = etat();
  e.refus.clear();
  // The check comes before the copy because it may rewrite the names in place; the values kept are
  // the filtered ones.
  const int32_t r = ControlerSaisieParcoursSoins(f, td, t, tn, bd, b, bn, id, i, in, nd, n, nn,
                                                 dd, d, dn);
  e.textes.clear();
  // A null field is kept as an empty string so that the positions still match the field indexes.
  for (int32_t k = 0; td != 0 && t != nullptr && k < tn; ++k)
    e.textes.emplace_back(t[k] != nullptr ? t[k] : "");
  e.oui = bd != 0 && b != nullptr && bn > kOui ? b[kOui] : 0;
  e.non = bd != 0 && b != nullptr && bn > kNon ? b[kNon] : 0;
  if (r == 0 && Dlg_LireMessageRefus() != nullptr) e.refus = Dlg_LireMessageRefus();
  return r;
}

std::string valeur(std::size_t i) {
  return i < etat().textes.size() ? etat().textes[i] : std::string();
}

// The situations offered: the codes of [PS] `Liste_code_PdS` shown by their labels.
std::string liste_situations() {
  const std::string codes = Ini_LireCle("PS", "Liste_code_PdS",
                                        "03+04+05+06+07+08+09+10+11+12+13+01+02", profil(), 2048);
  std::string liste;
  std::size_t debut = 0;
  bool premier = true;
  // Codes may be separated by "+" or ",", but the labels are always joined by "+". The bound
  // includes the end of the text, so an empty list still yields one empty entry. A code without a
  // line gives an empty label.
  while (debut <= codes.size()) {
    std::size_t fin = codes.find_first_of("+,", debut);
    if (fin == std::string::npos) fin = codes.size();
    if (!premier) liste += '+';
    premier = false;
    liste += colonne(codes.substr(debut, fin - debut), 1);
    debut = fin + 1;
  }
  return liste;
}

// Fills the model in rising order of priority, invoice first and [MT] of `s` after it. The
// callbacks are registered before any value is set, because the notifications sent further down
// depend on them.
void construire(int64_t fenetre, const std::string& s) {
  Dlg_Effacer();
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(190, 150);
  Dlg_Textes(5);
  Dlg_Saisies(3, 500);
  Dlg_Cases(2, 600);
  Dlg_Boutons(1, 950);
  Dlg_SurChangement(DialogueParcoursSoins_SurChangement);
  Dlg_SurValidation(garder_puis_controler);

  bool present = false;
  const std::string code_facture = champ_facture(1100, 7, 16, &present);
  int32_t c = 0;
  // A code on the invoice is used as it is. Without one, an urgent case suggests 2 and anything
  // else 0, meaning no situation.
  if (present && !code_facture.empty())
    c = std::atoi(code_facture.c_str());
  else
    c = PdS_Urgence(ZoneFacture.donnees, ZoneFacture.utilise) != 0 ? 2 : 0;
  // `Code_PdS` of the file replaces the suggestion, and a `PdS` label read below replaces the
  // label found from the code.
  c = static_cast<int32_t>(GetPrivateProfileInt(kSection, "Code_PdS", c, s.c_str()));
  std::string situation;
  if (c > 0) {
    char deux[16];
    // The table codes have two digits, so 3 is looked up as "03".
    std::snprintf(deux, sizeof deux, "%02d", c);
    situation = colonne(deux, 1);
  }
  situation = Ini_LireCle(kSection, "PdS", situation.c_str(), s.c_str(), 256);

  libelle(0, "Situation au regard du parcours de soins :", 10, 8, 172, 8);
  Dlg_Saisie(kSituation, situation.c_str());
  Dlg_SaisiePosition(kSituation, 10, 22, 170, 100, 1);
  Dlg_SaisieListe(kSituation, liste_situations().c_str());
  libelle(1, "Existence déclaration d'un médecin traitant :"_w1252.c_str(), 22, 46, 172, 8);
  Dlg_CasePosition(kOui, " Oui", 10, 56, 120, 15, 2);
  Dlg_CaseMarge(kOui, 1);
  Dlg_CasePosition(kNon, " Non (ou on ne sait pas)", 10, 70, 120, 15, 3);
  Dlg_CaseMarge(kNon, 1);
  libelle(2, "Médecin ayant orienté (le cas échéant) :"_w1252.c_str(), 22, 94, 172, 8);
  libelle(3, "Nom", 10, 110, 20, 8);
  std::string nom = champ_facture(1180, 5, 255);
  nom = filtre(Ini_LireCle(kSection, "Nom", nom.c_str(), s.c_str(), 256));
  Dlg_Saisie(kNom, nom.c_str());
  Dlg_SaisiePosition(kNom, 30, 108, 60, 12, 5);
  Dlg_SaisieRetourLigne(kNom, 0);
  Dlg_SaisieObligatoire(kNom, 0);
  Dlg_SaisieLongueurMax(kNom, static_cast<int32_t>(kLongueurNom));
  libelle(4, "Prénom"_w1252.c_str(), 100, 110, 30, 8);
  std::string prenom = champ_facture(1180, 6, 255);
  // Each read is the default of the next: the invoice gives way to `Prénom`, and that to `Prenom`.
  prenom = Ini_LireCle(kSection, "Prénom"_w1252.c_str(), prenom.c_str(), s.c_str(), 256);
  prenom = filtre(Ini_LireCle(kSection, "Prenom", prenom.c_str(), s.c_str(), 256));
  Dlg_Saisie(kPrenom, prenom.c_str());
  Dlg_SaisiePosition(kPrenom, 130, 108, 50, 12, 6);
  Dlg_SaisieObligatoire(kPrenom, 0);
  Dlg_SaisieLongueurMax(kPrenom, static_cast<int32_t>(kLongueurPrenom));

  // The tick is notified as well as set, since the opposite box is cleared in the change callback.
  const auto cocher = [](int32_t i) {
    Dlg_Case(i, 1);
    Dlg_NotifierCase(i);
  };
  // The invoice's declaration is applied first and `Top_MT` of the file second, so the file has
  // the last word when they differ.
  const std::string declaration = champ_facture(1180, 2, 1);
  if (declaration == "O") cocher(kOui);
  if (declaration == "N") cocher(kNon);
  std::string top = Ini_LireCle(kSection, "Top_MT", "", s.c_str(), 256);
  MajusculesAscii(top.data());
  Dlg_ValeurON(kOui, top.c_str());
  Dlg_ValeurON(kNon, top.c_str());
  // Only the first letter counts, in either case: "oui" ticks the first box.
  if (!top.empty() && top[0] == 'O') cocher(kOui);
  if (!top.empty() && top[0] == 'N') cocher(kNon);
  // Sent last, when names and boxes are set, and to its own callback: the general one would set
  // the boxes again from the situation and lose the values just loaded. This one only fills in
  // missing names.
  Dlg_NotifierSaisieVers(kSituation, DialogueParcoursSoins_CompleterMedecin);
}

// Names the first invalid control, in the order tested here, with a general message when none is
// singled out. It has to be called while the model still exists.
const char* premier_invalide() {
  if (Dlg_EstSaisieValide(kSituation) == 0) return "Erreur de saisie Situation PdS";
  if (Dlg_EstCaseValide(kOui) == 0 || Dlg_EstCaseValide(kNon) == 0)
    return "Erreur de saisie Top MT";
  if (Dlg_EstSaisieValide(kNom) == 0) return "Erreur de saisie  Nom MT";
  if (Dlg_EstSaisieValide(kPrenom) == 0) {
    // Static so that the returned pointer stays valid after the return.
    static const std::string m = "Erreur de saisie Prénom MT"_w1252.c_str();
    return m.c_str();
  }
  return "Erreur de saisie MT";
}

void ecrire(const std::string& f, const char* cle, const char* v) {
  WritePrivateProfileString(kSection, cle, v, f.c_str());
}

}  // namespace

// Reacts to a change of a text field or of a box and returns, through `Rappel_EcrireControles`,
// the controls to redraw. It works on the dialog's own arrays, so the values set here are the ones
// the validation will see.
int32_t DialogueParcoursSoins_SurChangement(int32_t controle, int32_t t_declare, int32_t t_base,
                                            char** t, int32_t tn, int32_t b_declare,
                                            int32_t b_base, int32_t* b, int32_t bn, int32_t,
                                            int32_t, int32_t*, int32_t, int32_t, int32_t,
                                            double*, int32_t, int32_t, int32_t, int64_t*,
                                            int32_t, char* sortie, int32_t taille_sortie) {
  std::vector<int32_t> rafraichir;
  const bool boites = b_declare != 0 && b != nullptr && bn > kNon;
  // A change in any text field comes here, the names included, and sets the boxes again from the
  // current situation.
  if (t_declare != 0 && t != nullptr && controle >= t_base && controle < t_base + tn) {
    if (vide(t, tn, kSituation)) return 0;
    const std::string code = code_du_libelle(t[kSituation]);
    if (boites) {
      // These four situations tick "Oui"; the others leave both boxes clear, and "Non" is never
      // ticked from here.
      const bool oui = code == "03" || code == "04" || code == "05" || code == "11";
      const int32_t avant[] = {b[kOui], b[kNon]};
      b[kOui] = oui ? 1 : 0;
      b[kNon] = 0;
      rafraichir.push_back(b_base + kOui);
      rafraichir.push_back(b_base + kNon);
      // The former state is compared so that a change is signalled only when a box really moved.
      if (avant[0] != b[kOui] || avant[1] != b[kNon]) Dlg_SignalerModification(1);
    }
    // A name already typed, even only one of the two, is never overwritten.
    if (code == "11" && vide(t, tn, kNom) && vide(t, tn, kPrenom)) {
      char medecin[1024];
      if (Chemin_Interface("Actes_MT.par", medecin, sizeof medecin) != 0) {
        const std::string cle = Ini_LireCle(kSection, "Cle_patient", "", medecin, 256);
        // A file without a key suits any patient. With another patient's key the names stay empty,
        // and the patient's own file isn't tried either.
        if (cle.empty() || cle == etat().cle_patient)
          prendre_medecin(medecin, t, tn, t_base, rafraichir);
        // Consumed whatever its key: it names the doctor of one patient, once.
        Ini_ViderSiModifie(medecin);
        ::unlink(medecin);
      } else if (!etat().fichier_patient.empty()) {
        // Used only when there is no Actes_MT.par.
        prendre_medecin(etat().fichier_patient, t, tn, t_base, rafraichir);
      }
    }
  } else if (boites && controle >= b_base && controle <= b_base + kNon) {
    const int32_t k = controle - b_base;
    const int32_t autre = k == kOui ? kNon : kOui;
    // Ticking one box clears the other, but clearing one does not tick the other, so both may be
    // empty.
    if (b[k] != 0) b[autre] = 0;
    rafraichir.push_back(b_base + autre);
  }
  return Rappel_EcrireControles(sortie, taille_sortie, rafraichir);
}

// Completes the names when the dialog is built. Unlike the change callback it serves situation 12
// as well as 11, never touches the boxes and reads only the patient's file. 0 means that nothing
// was filled.
int32_t DialogueParcoursSoins_CompleterMedecin(int32_t, int32_t t_declare, int32_t t_base,
                                               char** t, int32_t tn, int32_t, int32_t, int32_t*,
                                               int32_t, int32_t, int32_t, int32_t*, int32_t,
                                               int32_t, int32_t, double*, int32_t, int32_t,
                                               int32_t, int64_t*, int32_t, char* sortie,
                                               int32_t taille_sortie) {
  if (t_declare == 0 || t == nullptr || vide(t, tn, kSituation)) return 0;
  const std::string code = code_du_libelle(t[kSituation]);
  if ((code != "11" && code != "12") || !vide(t, tn, kNom) || !vide(t, tn, kPrenom) ||
      etat().fichier_patient.empty())
    return 0;
  std::vector<int32_t> rafraichir;
  prendre_medecin(etat().fichier_patient, t, tn, t_base, rafraichir);
  return Rappel_EcrireControles(sortie, taille_sortie, rafraichir);
}

// Returns 1 only when no rule refuses. The checks go on after a refusal, so one pass can raise
// several messages; only the last rule returns at once. Names that pass through here may be
// rewritten in place by the filter.
int32_t ControlerSaisieParcoursSoins(int64_t fenetre, int32_t t_declare, char** t, int32_t tn,
                                     int32_t b_declare, int32_t* b, int32_t bn, int32_t, int32_t*,
                                     int32_t, int32_t, double*, int32_t, int32_t, int64_t*,
                                     int32_t) {
  int32_t resultat = 1;
  const char* titre = "Situation de parcours de soin";
  const auto refuser = [&](const char* message, const char* t_) {
    Dlg_MessageRefus(fenetre, message, t_, kDrapeauErreur);
    resultat = 0;
  };
  const bool textes = t_declare != 0 && t != nullptr;
  // Without usable text fields the label is empty, which finds no code and is refused.
  const char* libelle = textes && tn > kSituation && t[kSituation] != nullptr ? t[kSituation] : "";
  const std::string code = code_du_libelle(libelle);
  if (code.empty())
    refuser("Situation de parcours de soins choisie non connue ou non référencée"_w1252.c_str(),
            titre);
  const bool choisi = libelle[0] != '\0';
  // Only these two situations involve a referring doctor: both names are then required, and in the
  // others neither may be filled.
  const bool oriente = code == "11" || code == "12";
  if (textes && choisi) {
    const bool nom_vide = vide(t, tn, kNom), prenom_vide = vide(t, tn, kPrenom);
    if (oriente && (nom_vide || prenom_vide))
      refuser("Nom et prénom du médecin ayant orienté obligatoires dans cette situation"_w1252.c_str(),
              titre);
    if (!oriente && (!nom_vide || !prenom_vide))
      refuser("Erreur de saisie du nom ou prénom"_w1252.c_str(), titre);
    if (oriente) {
      bool illicite = false;
      // The loop doesn't stop at the first bad name, so both are filtered.
      for (int32_t i : {kNom, kPrenom})
        if (!vide(t, tn, i) && FiltrerChampMajuscule(t[i], std::strlen(t[i])) == 0)
          illicite = true;
      if (illicite)
        refuser("Erreur de saisie du nom ou prénom - caractères illicites"_w1252.c_str(), titre);
    }
  }
  if (b_declare != 0 && b != nullptr && bn > kNon) {
    const char* mt = "Déclaration de MT"_w1252.c_str();
    // A "1" in column 2 of the situation's line makes the declaration compulsory: one of the boxes
    // must then be ticked.
    if (b[kOui] == 0 && b[kNon] == 0 && colonne(code, 2) == "1")
      refuser("La déclaration de médecin traitant n'est pas valorisée"_w1252.c_str(), mt);
    if ((b[kOui] != 0 || b[kNon] != 0) && code == "02")
      refuser("La déclaration de médecin traitant est valorisée à tort"_w1252.c_str(), mt);
    if (b[kNon] != 0 && (code == "03" || code == "04")) {
      refuser("La non déclaration de médecin traitant est valorisée à tort"_w1252.c_str(), mt);
      return 0;
    }
  }
  return resultat;
}

// Returns 1 once the values are written, 0 when the entry is cancelled, invalid or refused.
int32_t DialogueParcoursSoins(int64_t fenetre) {
  const std::string s = source();
  EtatParcours& e = etat();
  // Emptied first, so that no file, key or name of the previous patient can serve for this one.
  e = EtatParcours{};
  if (Ini_LireOuiNon(Ini_SectionParametres(), "Enregistre_Patients", 0, profil()) != 0) {
    char chemin[1024] = {};
    if (CheminFichierPatient("OB", ZoneCartePatient.donnees, ZoneCartePatient.utilise, chemin,
                             sizeof chemin) != 0)
      e.fichier_patient = chemin;
  }
  // Must be set before `construire`, whose notifications already run callbacks that read the
  // shared state.
  e.cle_patient = cle_patient();
  const int64_t proprietaire =
      Ressource_Existe(RESSOURCE_OPTION_DIALOGUE_SANS_PROPRIETAIRE) != 0 ? 0 : Fen_Principale();
  construire(proprietaire, s);
  const char* titre_champ = "Champ de donnée Actes - MT invalide"_w1252.c_str();
  // Nothing is shown when the mode bit is set, when the eighth character of the parameter is 'H'
  // (the length is tested before it is read), or when the boxes hold an invalid value.
  const bool cache = (Mode_KOB & kBitSansAffichage) != 0 ||
                     (std::strlen(szParam_KOB) >= 8 && szParam_KOB[7] == 'H') ||
                     Dlg_CasesValides() == 0;
  if (!cache) {
    if (Dlg_Executer("Définir le contexte du parcours de soins"_w1252.c_str(), proprietaire) == 0) {
      // Cancelling erases the stored answers, under both spellings of the first name. A refusal
      // without display leaves them as they were.
      for (const char* cle : {"Code_PdS", "IPS", "Top_MT", "Nom", "Prénom"_w1252.c_str(), "Prenom"})
        ecrire(s, cle, nullptr);
      return 0;
    }
  } else {
    if (Dlg_ToutValide() == 0) {
      KOB_Err_Message(fenetre, premier_invalide(), titre_champ, kDrapeauErreur);
      Dlg_Effacer();
      return 0;
    }
    // Concluding runs the validation callback, which leaves the values and any refusal in `e`; the
    // model can then be cleared before they are used.
    const int32_t accepte = Dlg_Conclure(0);
    Dlg_Effacer();
    if (accepte == 0) {
      if (!e.refus.empty()) KOB_Err_Message(fenetre, e.refus.c_str(), titre_champ, kDrapeauErreur);
      return 0;
    }
  }

  const std::string code = code_du_libelle(valeur(kSituation).c_str());
  ecrire(s, "Code_PdS", code.c_str());
  // Removed first, then written only for a ticked box, so with neither ticked the key is absent.
  ecrire(s, "Top_MT", nullptr);
  if (e.oui != 0) ecrire(s, "Top_MT", "O");
  bool lue = false;
  // When column 2 is "1" and "Oui" isn't ticked, the value comes from column 4, otherwise from
  // column 3. If the code has no line, the `IPS` already stored is kept.
  const std::string ips =
      colonne(code, colonne(code, 2) == "1" && e.oui == 0 ? 4 : 3, &lue);
  if (lue) ecrire(s, "IPS", ips.c_str());
  if (e.non != 0) ecrire(s, "Top_MT", "N");
  ecrire(s, "Nom", valeur(kNom).c_str());
  ecrire(s, "Prénom"_w1252.c_str(), valeur(kPrenom).c_str());
  // `Prenom` is read in preference to `Prénom`, so an old value left there would hide the name
  // just written.
  ecrire(s, "Prenom", nullptr);
  // The patient's file is updated only with a complete name, so a situation without a referring
  // doctor leaves the one it already holds.
  if (!e.fichier_patient.empty() && !valeur(kNom).empty() && !valeur(kPrenom).empty()) {
    WritePrivateProfileString(kSection, "Nom", valeur(kNom).c_str(), e.fichier_patient.c_str());
    WritePrivateProfileString(kSection, "Prenom", valeur(kPrenom).c_str(),
                              e.fichier_patient.c_str());
  }
  return 1;
}
