/*
 * Reloads a stored invoice into the workspace, and holds the OCT and scanner settings dialogs
 * along with small helpers for decimals, states and rule codes. A reload first reads the image
 * into the secondary zones, compares it with the practitioner and patient already loaded, clears
 * what differs, then reads it again into the main zones. The dialogs pass their values through the
 * single Reglages object: the validation callback fills it and the caller reads it once
 * Dlg_Executer has returned non-zero. RechargementFacture_Installer connects these paths to their
 * command numbers and to the invoice service, and must run before those commands can reach them.
 */
#include "rechargement_facture.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "amc_determination.h"
#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "commandes_facture.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dialogue.h"
#include "erreurs_kob.h"
#include "espace_facture.h"
#include "etats.h"
#include "facture_courante.h"
#include "fenetres_texte.h"
#include "fichiers_facture.h"
#include "fichiers_memoire.h"
#include "messages_postes.h"
#include "profils.h"
#include "rappels_dialogues.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;
// Commands the reload posts: clear the practitioner and the patient, the patient only.
constexpr int32_t kEffacerTout = 20;
constexpr int32_t kEffacerPatient = 21;
constexpr int32_t kMaintenant = 1;
// The interaction flag of the letter "C" (command 39 from a host).
constexpr uint64_t kBitLettreC = 0x100000;

// The OCT dialog's controls: texts from 500, check boxes from 600.
constexpr int32_t kBaseTextes = 500;
// The enum values below serve both as offsets from these bases and as array indices: kEnrichie is
// 3, so its control is 603 and its value is cases[3]. Reordering an enum changes both.
constexpr int32_t kBaseCases = 600;
enum TexteOCT : int32_t { kTypeDest, kNumeroDest, kApplication, kMessage1, kAdresse, kNombreTextes };
enum CaseOCT : int32_t { kEnregistrer, kEclatement, kFichierUnique, kEnrichie, kNombreCases };

const char* kFichiers = "Fichiers";

// State kept between calls, one instance for the process. The invoice number and scanner dialogs
// also borrow textes[0] to hand over their single field, so a value there is meaningful only right
// after the dialog that set it.
struct Reglages {
  // The decimal-comma setting as the history loaders last read it.
  bool virgule = false;
  // The OCT dialog's values, taken when the check accepts them.
  std::string textes[kNombreTextes];
  // Non-zero means ticked, indexed by CaseOCT.
  int32_t cases[kNombreCases] = {};
};
Reglages& reglages() {
  static Reglages r;
  return r;
}

const char* profil() { return Chemin_ProfilPrincipal(); }
std::string lire(const char* section, const char* cle, const char* defaut = "", uint32_t n = 256) {
  return Ini_LireCle(section, cle, defaut, profil(), n);
}
// A null value deletes the key, which ecrire_ou_effacer and ParametrerOCT rely on.
void ecrire(const char* section, const char* cle, const char* valeur) {
  WritePrivateProfileString(section, cle, valeur, profil());
}
// The key, or deleted when the value is empty.
void ecrire_ou_effacer(const char* section, const char* cle, const std::string& valeur) {
  ecrire(section, cle, valeur.empty() ? nullptr : valeur.c_str());
}

void message(int64_t fenetre, int32_t champ, const char* texte) {
  AfficherChampPanneau(fenetre, champ, texte);
}

// Both fields must have the same size N, so comparing two fields of different lengths does not
// compile.
template <std::size_t N>
bool egal(const char (&a)[N], const char (&b)[N]) {
  const std::string_view x = ZonesFacture_Texte(a), y = ZonesFacture_Texte(b);
  return Chaine_Egale(x.data(), x.size(), y.data(), y.size()) != 0;
}

// The identifier of a host or a dialog as 9 digits; empty when it is not 1 to 9 digits.
std::string numero_facture(const char* texte) { return FichiersFacture_Numero(texte); }

// ------------------------------------------------------------------------------------------
// The OCT dialog.

std::string texte_valeur(char** valeurs, int32_t nombre, int32_t i) {
  // A missing array, an index past its end and a null entry all read as an empty text, so the
  // callbacks need no checks of their own.
  return valeurs != nullptr && i < nombre && valeurs[i] != nullptr ? valeurs[i] : "";
}
// True for an empty text as well; controler_code deals with that case before calling.
bool lettres_majuscules(const std::string& t) {
  for (char c : t)
    if (c < 'A' || c > 'Z') return false;
  return true;
}
bool chiffres(const std::string& t) {
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}
// A two-letter code: empty, or 2 upper-case letters.
bool controler_code(int64_t fenetre, const std::string& t, const char* titre) {
  if (t.empty()) return true;
  // Length is tested first, so a wrong code raises one message, not two: "A" gets the length
  // message, "a1" the other.
  if (t.size() != 2) {
    KOB_Err_Message(fenetre, "Erreur de saisie du type (2 caractères requis)"_w1252.c_str(), titre,
                    kDrapeauErreur);
    return false;
  }
  if (!lettres_majuscules(t)) {
    KOB_Err_Message(fenetre, "Erreur de saisie du type", titre, kDrapeauErreur);
    return false;
  }
  return true;
}

// Works on its own copy, filtered in place, so the values held in Reglages stay as typed.
std::string filtre_majuscule(std::string t) {
  if (!t.empty()) FiltrerChampMajuscule(t.data(), t.size());
  return t;
}

// The rank i + 1 gives the five texts 1 to 5; the check boxes carry on with 6 to 9 in
// ParametrerOCT_Construire. A text added here shifts those numbers.
void texte_oct(int32_t i, int32_t x, int32_t y, int32_t l, const std::string& v, int32_t longueur,
               bool obligatoire) {
  Dlg_Saisie(i, v.c_str());
  Dlg_SaisiePosition(i, x, y, l, 12, i + 1);
  Dlg_SaisieLongueurMax(i, longueur);
  Dlg_SaisieObligatoire(i, obligatoire ? 1 : 0);
}

void case_oct(int32_t i, const char* legende, int32_t x, int32_t y, int32_t rang, bool coche) {
  Dlg_Case(i, coche ? 1 : 0);
  Dlg_CasePosition(i, legende, x, y, 112, 12, rang);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

namespace {

// Clears the practitioner and the patient (20) or the patient alone (21) at once. Those commands
// also reset the command mode, parameter and interaction of whatever command is running; a reload
// asked by a host program (9122 by its letter, 122 'L') keeps them, so that its answer still goes
// back to the host instead of leaving it waiting.
void effacer_pour_recharger(int64_t fenetre, int32_t commande) {
  // The saved copies must be taken before the message is posted and put back after it. kMaintenant
  // makes the command run within the call; a deferred one would reset the values after they had
  // been restored.
  const uint64_t mode = Mode_KOB;
  const uint32_t interaction = Interact_en_cours;
  const std::string parametre(szParam_KOB, strnlen(szParam_KOB, sizeof szParam_KOB));
  PosterMessage(fenetre, commande, kMaintenant);
  Mode_KOB = mode;
  Interact_en_cours = interaction;
  std::memcpy(szParam_KOB, parametre.c_str(), parametre.size() + 1);
}

}  // namespace

// Returns the result of the first read, non-zero when the image was loaded. The second read, into
// the main zones, is needed in each branch because the first one filled only the secondary zones.
int32_t FichierInf_Recharger(const char* dossier, const char* id) {
  IdFactureCourante_Definir(id);
  // FichierInf_Lire fills whichever zones are selected. The main ones must be selected again
  // before the comparison, or the later reads would land in the secondary zones.
  ZonesFacture_SelectionnerSecondaires();
  const int32_t resultat = FichierInf_Lire(dossier, id);
  ZonesFacture_SelectionnerPrincipales();
  ZonesFacture& m = ZonesFacture_Principales();
  const ZonesFacture& s = ZonesFacture_Secondaires();
  const int64_t fenetre = Fen_Principale();
  // The loaded practitioner is kept only if the number matches and the state is valid. Otherwise
  // command 20 clears the patient as well, and no state is forced to valid after the read.
  if (!egal(s.ps.num, m.ps.num) || m.ps.etat != kEtatValide) {
    effacer_pour_recharger(fenetre, kEffacerTout);
    FichierInf_Lire(dossier, id);
    return resultat;
  }
  // The same patient means the same number, name, first name, birth date and quality, with a valid
  // state. One difference is enough to fall through to command 21, which clears the patient and
  // keeps the practitioner.
  if (egal(s.benef.num, m.benef.num) && egal(s.benef.nom, m.benef.nom) &&
      egal(s.benef.prenom, m.benef.prenom) && egal(s.benef.date_naissance, m.benef.date_naissance) &&
      egal(s.benef.qualite, m.benef.qualite) && m.benef.etat == kEtatValide) {
    FichierInf_Lire(dossier, id);
    // Both states were found valid just above; they are set again because the read has gone over
    // the main zones since.
    m.ps.etat = kEtatValide;
    m.benef.etat = kEtatValide;
    return resultat;
  }
  effacer_pour_recharger(fenetre, kEffacerPatient);
  FichierInf_Lire(dossier, id);
  // Only the practitioner becomes valid again: the patient now comes from the image and was not
  // the one loaded before.
  m.ps.etat = kEtatValide;
  return resultat;
}

// Needs room for 10 bytes in numero: 9 digits and the final zero. It is emptied first, so a
// cancelled or refused entry leaves "" and returns 0.
int32_t DemanderNumeroFactureARelire(int64_t fenetre, char* numero) {
  if (numero != nullptr) numero[0] = '\0';
  const std::string titre = "Définir un numéro de facture à relire"_w1252.c_str();
  Dlg_Effacer();
  Dlg_Titre(titre.c_str());
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(124, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Numéro :"_w1252.c_str());
  Dlg_TextePosition(0, 10, 8, 40, 8);
  Dlg_Saisies(1, kBaseTextes);
  Dlg_Saisie(0, "");
  Dlg_SaisiePosition(0, 56, 6, 60, 12, 1);
  Dlg_SaisieLongueurMax(0, 9);
  // The callback captures nothing, so the typed text travels through reglages(). It accepts
  // whatever is typed; the number is checked after the dialog has closed.
  Dlg_SurValidation([](int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                       int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                       int32_t, int64_t*, int32_t) -> int32_t {
    reglages().textes[0] = t_declare != 0 ? texte_valeur(t_valeurs, t_nombre, 0) : "";
    return 1;
  });
  // Cleared before the dialog runs, so that a text left by another dialog cannot be taken for a
  // number.
  reglages().textes[0].clear();
  if (Dlg_Executer(titre.c_str(), fenetre) == 0) return 0;
  const std::string n = numero_facture(reglages().textes[0].c_str());
  // Invoice numbers start at 1: a typed 0 names no invoice.
  if (n.empty() || n.find_first_not_of('0') == std::string::npos || numero == nullptr) return 0;
  std::memcpy(numero, n.c_str(), n.size() + 1);
  return 1;
}

int32_t TransmissionOCT() { return Ini_LireOuiNon(kFichiers, "OCT", 0, profil()) != 0 ? 1 : 0; }

// Only describes the dialog, from the values in the profile; ParametrerOCT then sets the parent
// window and runs it. Dlg_Effacer comes first so that nothing of an earlier dialog remains.
void ParametrerOCT_Construire() {
  const int32_t mode = TypeOCT();
  std::string numero = lire(kFichiers, "Numéro_destinataire"_w1252.c_str());
  const std::string sans_accent = lire(kFichiers, "Numero_destinataire");
  // When both spellings of the key hold a value, the one without accent wins; it is also the one
  // ParametrerOCT writes.
  if (!sans_accent.empty()) numero = sans_accent;

  Dlg_Effacer();
  Dlg_Titre("Paramétrage d'un OCT"_w1252.c_str());
  Dlg_Taille(246, 190);
  Dlg_Textes(7);
  const struct {
    const char* texte;
    int32_t x, y, l;
  } libelles[] = {{"Type destinataire", 10, 8, 68},
                  {"N° destinataire"_w1252.c_str(), 110, 8, 58},
                  {"Type d'application", 10, 28, 68},
                  {"Message n° 1"_w1252.c_str(), 10, 48, 68},
                  {"(prise en charge AMC)", 160, 48, 80},
                  {"Adresse BAL OCT", 10, 68, 68},
                  {"Modes :", 10, 90, 48}};
  for (int32_t i = 0; i < 7; ++i) {
    Dlg_Texte(i, libelles[i].texte);
    Dlg_TextePosition(i, libelles[i].x, libelles[i].y, libelles[i].l, 8);
  }
  Dlg_Saisies(kNombreTextes, kBaseTextes);
  texte_oct(kTypeDest, 78, 6, 18, lire(kFichiers, "Type_destinataire"), 2, false);
  texte_oct(kNumeroDest, 168, 6, 66, numero, 14, false);
  texte_oct(kApplication, 78, 26, 18, lire(kFichiers, "Application"), 2, false);
  texte_oct(kMessage1, 78, 46, 76, lire(kFichiers, "Message_OCT1"), 16, false);
  texte_oct(kAdresse, 78, 66, 156, lire("COM", "Adresse"), 63, true);
  Dlg_Cases(kNombreCases, kBaseCases);
  const std::string eclatement = " Eclatement à la source"_w1252.c_str();
  // The mode is read as bits: 1 for the split at source, 2 for the single file, 4 for the enriched
  // FSE. A mode of 6 ticks the last two.
  case_oct(kEclatement, eclatement.c_str(), 78, 88, 6, (mode & 1) != 0);
  case_oct(kFichierUnique, " Fichier unique", 78, 108, 7, (mode & 2) != 0);
  case_oct(kEnrichie, " FSE enrichie", 78, 128, 8, (mode & 4) != 0);
  const std::string enregistrer = " Enregistrer les données OCT"_w1252.c_str();
  case_oct(kEnregistrer, enregistrer.c_str(), 24, 148, 9, TransmissionOCT() != 0);
  Dlg_SurChangement(ParametrerOCT_Changement);
  Dlg_SurValidation(ParametrerOCT_Controler);
}

// Keeps the three mode boxes consistent while the user clicks. The split and enriched boxes are
// opposites, ticking the single file unticks the split, and the texts are then refilled to suit.
// The identifiers of the controls concerned are returned through sortie; other controls return 0
// and change nothing.
int32_t ParametrerOCT_Changement(int32_t controle, int32_t, int32_t, char**, int32_t, int32_t,
                                 int32_t, int32_t*, int32_t, int32_t, int32_t, int32_t*, int32_t,
                                 int32_t, int32_t, double*, int32_t, int32_t, int32_t, int64_t*,
                                 int32_t, char* sortie, int32_t taille_sortie) {
  const int32_t i = controle - kBaseCases;
  if (i != kEclatement && i != kFichierUnique && i != kEnrichie) return 0;
  auto coche = [](int32_t c) {
    int32_t v = 0;
    Dlg_LireCase(c, &v);
    return v != 0;
  };
  std::vector<int32_t> ids = {controle};
  if (i == kEclatement || i == kEnrichie) {
    const int32_t autre = i == kEclatement ? kEnrichie : kEclatement;
    // Unticking one box ticks the other: clearing the split turns the enriched FSE on.
    Dlg_Case(autre, coche(i) ? 0 : 1);
    ids.push_back(kBaseCases + autre);
  } else if (coche(kFichierUnique)) {
    Dlg_Case(kEclatement, 0);
    ids.push_back(kBaseCases + kEclatement);
  }
  // Tested again after the changes above, since a click on the split or enriched box also resets
  // the texts. With the single file on, the codes become "OT" and "TO" and the number compulsory;
  // with it off, all three are emptied.
  if (coche(kFichierUnique)) {
    Dlg_Saisie(kTypeDest, "OT");
    Dlg_Saisie(kApplication, "TO");
    Dlg_SaisieObligatoire(kNumeroDest, 1);
  } else {
    for (int32_t t : {kTypeDest, kNumeroDest, kApplication}) Dlg_Saisie(t, "");
    Dlg_SaisieObligatoire(kNumeroDest, 0);
  }
  // Emptied in both cases, unlike the address, which this callback leaves as typed.
  Dlg_Saisie(kMessage1, "");
  for (int32_t t : {kTypeDest, kNumeroDest, kApplication, kMessage1}) ids.push_back(kBaseTextes + t);
  return Rappel_EcrireControles(sortie, taille_sortie, ids);
}

// Checks the two codes and the number, then copies all values into Reglages. A refusal returns 0
// before the copy, so the previous values stay whole. The message and the address are taken
// without a check.
int32_t ParametrerOCT_Controler(int64_t fenetre, int32_t t_declare, char** t_valeurs,
                                int32_t t_nombre, int32_t b_declare, int32_t* b_valeurs,
                                int32_t b_nombre, int32_t, int32_t*, int32_t, int32_t, double*,
                                int32_t, int32_t, int64_t*, int32_t) {
  std::string t[kNombreTextes];
  for (int32_t i = 0; i < kNombreTextes; ++i)
    t[i] = t_declare != 0 ? texte_valeur(t_valeurs, t_nombre, i) : "";
  bool valide = controler_code(fenetre, t[kTypeDest], "Type de destinataire");
  if (!t[kNumeroDest].empty()) {
    const char* titre = "Numéro de destinataire"_w1252.c_str();
    if (t[kNumeroDest].size() != 14) {
      KOB_Err_Message(fenetre, "Erreur de saisie du numéro (14 caractères requis)"_w1252.c_str(),
                      titre, kDrapeauErreur);
      valide = false;
    } else if (!chiffres(t[kNumeroDest])) {
      KOB_Err_Message(fenetre, "Erreur de saisie du numéro"_w1252.c_str(), titre, kDrapeauErreur);
      valide = false;
    }
  }
  // The call stands on the left of && on purpose: the other way round, an earlier error would skip
  // this check and its message.
  valide = controler_code(fenetre, t[kApplication], "Type d'application") && valide;
  if (!valide) return 0;
  Reglages& r = reglages();
  for (int32_t i = 0; i < kNombreTextes; ++i) r.textes[i] = t[i];
  // Boxes missing from a short or null list count as unticked.
  for (int32_t i = 0; i < kNombreCases; ++i)
    r.cases[i] = b_declare != 0 && b_valeurs != nullptr && i < b_nombre ? b_valeurs[i] : 0;
  return 1;
}

int32_t ParametrerOCT(int64_t fenetre) {
  ParametrerOCT_Construire();
  Dlg_FenetreParente(fenetre);
  if (Dlg_Executer("Paramétrage d'un OCT"_w1252.c_str(), fenetre) == 0) return 0;
  const Reglages& r = reglages();
  // Without the "Enregistrer" box the whole setup is deleted, including the address under "COM"
  // and Message_OCT2, which the dialog itself does not write.
  if (r.cases[kEnregistrer] == 0) {
    ecrire(kFichiers, "OCT", nullptr);
    for (const char* cle : {"Type_destinataire", "Numero_destinataire", "Application",
                            "Message_OCT1", "Message_OCT2", "Type_OCT"})
      ecrire(kFichiers, cle, nullptr);
    ecrire("COM", "Adresse", nullptr);
  } else {
    ecrire(kFichiers, "OCT", "O");
    ecrire_ou_effacer(kFichiers, "Type_destinataire", filtre_majuscule(r.textes[kTypeDest]));
    ecrire_ou_effacer(kFichiers, "Numero_destinataire", filtre_majuscule(r.textes[kNumeroDest]));
    ecrire_ou_effacer(kFichiers, "Application", filtre_majuscule(r.textes[kApplication]));
    ecrire_ou_effacer(kFichiers, "Message_OCT1", filtre_majuscule(r.textes[kMessage1]));
    ecrire_ou_effacer("COM", "Adresse", r.textes[kAdresse]);
    // "Normal" is written first so that the line below can override it: split and single file
    // together end as "Unique", single file and enriched as "Composite".
    if (r.cases[kEclatement] != 0) ecrire(kFichiers, "Type_OCT", "Normal");
    const bool unique = r.cases[kFichierUnique] != 0, enrichie = r.cases[kEnrichie] != 0;
    if (unique || enrichie)
      ecrire(kFichiers, "Type_OCT", unique && enrichie ? "Composite" : unique ? "Unique" : "Enrichi");
  }
  Ini_ViderSiModifie(profil());
  return 1;
}

int32_t DefinirScannerHote(int64_t fenetre) {
  const std::string titre = "Définir une connexion scanner sur le réseau local"_w1252.c_str();
  Dlg_Effacer();
  Dlg_Titre(titre.c_str());
  Dlg_FenetreParente(fenetre);
  Dlg_Taille(186, 44);
  Dlg_Textes(1);
  Dlg_Texte(0, "Adresse IP du scanner");
  Dlg_TextePosition(0, 10, 8, 72, 8);
  Dlg_Saisies(1, kBaseTextes);
  Dlg_Saisie(0, lire(Ini_SectionParametres(), "Scanner_Host", "", 64).c_str());
  Dlg_SaisiePosition(0, 88, 6, 80, 12, 1);
  Dlg_SaisieLongueurMax(0, 63);
  Dlg_SaisieObligatoire(0, 0);
  Dlg_SurValidation([](int64_t, int32_t t_declare, char** t_valeurs, int32_t t_nombre, int32_t,
                       int32_t*, int32_t, int32_t, int32_t*, int32_t, int32_t, double*, int32_t,
                       int32_t, int64_t*, int32_t) -> int32_t {
    // Cut to the same 63 characters as the field allows, whatever length reaches the callback.
    reglages().textes[0] = t_declare != 0 ? texte_valeur(t_valeurs, t_nombre, 0).substr(0, 63) : "";
    return 1;
  });
  if (Dlg_Executer(titre.c_str(), fenetre) == 0) return 0;
  // Emptying the field and accepting deletes the key; cancelling returned earlier and leaves it
  // alone.
  ecrire_ou_effacer(Ini_SectionParametres(), "Scanner_Host", reglages().textes[0]);
  Ini_ViderSiModifie(profil());
  return 1;
}

void AjouterEtatFacture(int32_t octet, ListeChaines* ligne) {
  if (ligne == nullptr) return;
  // The mask keeps the low byte, so a value that came from a signed char is read as the byte it
  // was: -1 becomes 255.
  const int32_t etat = Etat_NumeroFacture(static_cast<uint8_t>(octet & 0xFF));
  ListeChaines_Ajouter(ligne, std::to_string(etat).c_str());
}

// Must run before the two functions below have an effect: until then the setting is false and
// points stay. A change in the profile is not noticed before the next call.
void DecimalesVirgule_Charger() {
  reglages().virgule = Ini_LireOuiNon(Ini_SectionParametres(), "Dec_virgule", 0, profil()) != 0;
}

// Changes every point, in place and without altering the length: with the setting on, "12.50 3.20"
// becomes "12,50 3,20". RemplacerPointDecimal stops after the first and gives "12,50 3.20".
void RemplacerPointsDecimaux(char* texte) {
  if (texte == nullptr || !reglages().virgule) return;
  for (char* p = std::strchr(texte, '.'); p != nullptr; p = std::strchr(p, '.')) *p = ',';
}

void RemplacerPointDecimal(char* texte) {
  if (texte == nullptr || !reglages().virgule) return;
  if (char* p = std::strchr(texte, '.')) *p = ',';
}

// The first character selects the base, the second is skipped and the rest is the number: an 'R'
// reference numbered 5 gives 0x2C00 + 5 = 0x2C05. Null or fewer than 3 characters gives 0.
uint16_t CodeRegleVOD(const char* reference) {
  if (reference == nullptr || std::strlen(reference) < 3) return 0;
  std::string suite = reference + 2;
  int32_t numero = 0;
  // A rest that cannot be converted counts as 0, leaving the base alone.
  if (ChaineZVersEntierCourt(suite.data(), &numero) != 0) numero = 0;
  uint16_t base;
  switch (reference[0]) {
    case 'B': base = 0x3C00; break;
    case 'C': base = 0x1C00; break;
    case 'R': base = 0x2C00; break;
    case 'T': base = 0x4C00; break;
    default: base = 0xFF00; break;
  }
  return static_cast<uint16_t>(base + numero);
}

namespace {

// 122 'L<id>': the invoice folder, then its backup. An image that only the backup holds is
// reloaded from there at once: a first read failing in the invoice folder would leave the
// secondary workspace empty, clear the practitioner (command 20, which also resets the host's
// command mode) and the host would never get its answer.
int32_t charger_statut(int64_t, const char* identifiant) {
  const std::string id = numero_facture(identifiant);
  if (id.empty()) return 0;
  const std::string dossier = FichiersFacture_Dossier();
  const std::string bak = dossier + "bak";
  const std::string image = "/File" + id + ".inf";
  if (FichierExiste((dossier + image).c_str()) == 0 && FichierExiste((bak + image).c_str()) != 0)
    return FichierInf_Recharger(bak.c_str(), id.c_str()) != 0 ? 1 : 0;
  // Reached when the invoice folder holds the image or when neither folder does. The backup is
  // tried only after this read has failed, for instance on an image that exists but cannot be
  // loaded.
  if (FichierInf_Recharger(dossier.c_str(), id.c_str()) != 0) return 1;
  return FichierInf_Recharger(bak.c_str(), id.c_str()) != 0 ? 1 : 0;
}

// The interactive counterpart of charger_statut: it asks for the number and looks in the invoice
// folder alone, without trying the backup.
void relire_une_facture(int64_t fenetre, CodeCommande) {
  char numero[10] = {};
  const char* titre = "Relecture facture";
  if (DemanderNumeroFactureARelire(fenetre, numero) == 0) {
    KOB_Err_Message(fenetre, "Facture non sélectionnée"_w1252.c_str(), titre, kDrapeauErreur);
    return;
  }
  const std::string dossier = FichiersFacture_Dossier();
  if (FichierInf_Recharger(dossier.c_str(), numero) != 0) {
    message(fenetre, kChampMessage,
            "Information de Facture chargée - relire les cartes si nécessaire..."_w1252.c_str());
    return;
  }
  message(fenetre, kChampErreur, "Impossible de relire la facture");
  KOB_Err_Message(fenetre, "Impossible de relire la facture sélectionnée"_w1252.c_str(), titre,
                  kDrapeauErreur);
}

void parametrer_oct(int64_t fenetre, CodeCommande) {
  // ParametrerOCT returns 0 when the dialog is not accepted. That is reported only when the letter
  // C flag is set; otherwise closing the dialog stays silent.
  if (ParametrerOCT(fenetre) == 0 && (Mode_KOB & kBitLettreC) != 0)
    KOB_Err_Message(fenetre, "Erreur de saisie", "Paramétrage non enregistré"_w1252.c_str(),
                    kDrapeauErreur);
}

}  // namespace

void RechargementFacture_Installer() {
  Commande_DefinirGestionnaire(39, parametrer_oct);
  Commande_DefinirGestionnaire(749, [](int64_t fenetre, CodeCommande) { DefinirScannerHote(fenetre); });
  Commande_DefinirGestionnaire(9122, relire_une_facture);
  // The setter returns the services in place, so they are taken out, given this one entry and put
  // back. Passing a fresh structure directly would drop the entries other modules had installed.
  ServicesCommandesFacture s = CommandesFacture_DefinirServices(ServicesCommandesFacture{});
  s.Facture_ChargerStatut = charger_statut;
  CommandesFacture_DefinirServices(s);
}

// Puts back the initial state: decimal points kept, dialog texts empty and boxes unticked.
void RechargementFacture_ReinitialiserPourTests() { reglages() = Reglages{}; }
