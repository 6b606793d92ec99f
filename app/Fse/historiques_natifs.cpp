// The native history windows over the history table (historiques_natifs.h).
#include "historiques_natifs.h"

#include "exports_tables.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <string>
#include <type_traits>

#include "base_patients.h"
#include "base_praticiens.h"
#include "cache_historique.h"
#include "chemins.h"
#include "commande.h"
#include "controles_liens.h"
#include "coquille.h"
#include "dialogues_lots.h"
#include "dossiers.h"
#include "etats.h"
#include "facture_courante.h"
#include "fichiers_memoire.h"
#include "historique_pj.h"
#include "messages_postes.h"
#include "modele_pj.h"
#include "pages_resultats.h"
#include "profils.h"
#include "services_installables.h"
#include "suppression_facture.h"
#include "table_historique.h"
#include "tables_historique.h"
#include "tables_natives.h"
#include "traces.h"
#include "zones_facture.h"
#include "commandes_lots.h"

namespace {

// A post that waits in the queue until the history command has returned.
constexpr int32_t kPosteEnFile = 2;
// Mode values written to Mode_KOB just before a read or open command is posted: this one goes with
// command 122, the next two with 43 and 46.
constexpr uint64_t kModeOuvertureFacture = 0x40000000;
constexpr uint64_t kModeLecturePraticien = 2;
constexpr uint64_t kModeLecturePatient = 4;
// Commands 43, 46 and 122 are posted from here when a row is opened, while 8100, 606, 9177 and
// 9180 receive their handlers in HistoriquesNatifs_Installer.
constexpr CodeCommande kLirePraticien = 43;
constexpr CodeCommande kLirePatient = 46;
constexpr CodeCommande kOuvrirFacture = 122;
constexpr CodeCommande kHistoriqueErreurs = 8100;
constexpr CodeCommande kHistoriquePJ = 606;
constexpr CodeCommande kHistoriquePraticiens = 9177;
constexpr CodeCommande kHistoriquePatients = 9180;
// Panel field that receives the message of a failed record copy; the text of a completed history
// goes to field 2 (see edite).
constexpr int32_t kChampErreur = 3;

// Tags of the name filters.
constexpr int32_t kTagFiltreFactures = 3;
// Kept apart from the invoices' tag because each window hands its own value to both the text field
// and tag_filtre; the two places must agree within a window.
constexpr int32_t kTagFiltreBases = 2;

// The dialogs' width, of which some columns take what the others leave.
constexpr double kLargeur = 800;

// The window in place: its owner, its directory, the kind of its items and, for a deletion
// waiting on its sheet, the invoice it names. Written by the worker before the window opens,
// then read on the main thread while the worker waits.
struct Historiques {
  // Owner window: posted messages, panel messages, and the delete, move and reset calls are
  // addressed to it.
  int64_t fenetre = 0;
  std::string dossier;
  // Points at a string literal, so nothing frees it. It is "hil" while the batch window runs and
  // "hif" otherwise; reinitialiser compares its text to choose between batch and invoice.
  const char* sorte = "hif";
  bool erreurs = false;  // the invoices-in-error window
  // Filled when the confirmation sheet is raised and emptied by its answer. Holding the number
  // rather than a row keeps it valid if the table is reloaded in between.
  std::string facture_a_supprimer;
  // The base of the practitioners' or patients' window.
  const struct Base* base = nullptr;
  // The commands of the bases as they were before (their web pages).
  GestionnaireCommande praticiens_web = nullptr;
  // Null until the installer finds an earlier handler; commande_base tests for that before calling
  // it.
  GestionnaireCommande patients_web = nullptr;
};
// One state shared by the windows here, created at first use. Opening a history overwrites the
// owner and directory, so a callback must read them while its own window is running.
Historiques& etat() {
  static Historiques h;
  return h;
}

// The window's actions run on the main thread, called from the shell's toolkit, and the windows
// from the batch commands: no exception leaves them (an action that fails does nothing, a cell
// that fails stays empty, a window that fails answers 0).
template <auto F>
struct Garde;
// F is a template argument, so appel captures nothing and has the same parameters as F: it fits
// wherever a plain function pointer is expected. One guard is instantiated per wrapped function.
template <typename R, typename... A, R (*F)(A...)>
struct Garde<F> {
  static R appel(A... arguments) noexcept {
    try {
      return F(arguments...);
    } catch (...) {
      // The failure value is R{}: false for an action or cell that returns bool, 0 for a window. A
      // void action simply returns.
      if constexpr (!std::is_void_v<R>) return R{};
    }
  }
};

// Read again at each use instead of being kept, because a load can replace the table. The result
// may be null, which nombre_lignes turns into zero rows.
const Tableau* table() { return TableHistorique_Lire(); }
int32_t nombre_lignes() {
  const Tableau* t = table();
  return t == nullptr ? 0 : Tableau_Nombre(t);
}
// Returns an owned copy, so the text remains usable after the table is reloaded or renewed. Cell 0
// holds the item's number or identifier in the invoice, batch and base tables.
std::string cellule(int32_t ligne, int32_t n) {
  return std::string(Tableau_Cellule(table(), ligne, n));
}

// Returns true so that a column case can fill the cell and end in one statement; cellule_paiement
// ignores the result because it still has styling to apply.
bool texte(CelluleNative* c, std::string valeur, bool centree = false) {
  c->sorte = CelluleNative::Sorte::Texte;
  c->texte = std::move(valeur);
  c->centree = centree;
  return true;
}
// The picture's name is built from the state code: "10" gives "repfe10.png". An empty code would
// give "repfe.png", so a caller whose rows may lack a state has to test for that first.
bool image(CelluleNative* c, std::string_view code, std::string infobulle) {
  c->sorte = CelluleNative::Sorte::Image;
  c->image = "repfe" + std::string(code) + ".png";
  c->infobulle = std::move(infobulle);
  return true;
}

// A format of the system filled with its text arguments.
template <typename... A>
std::string formater(const char* format, const A&... arguments) {
  // The first call writes nothing and returns the length needed; the second fills the string.
  // Arguments must be std::string objects, one for each %s of the format, since c_str() is taken
  // from each. An error or an empty result gives an empty string.
  const int n = std::snprintf(nullptr, 0, format, arguments.c_str()...);
  if (n <= 0) return {};
  // One byte more than the text, because snprintf also writes the terminating zero; the resize
  // below drops it again.
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), format, arguments.c_str()...);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Tag 0 is used for labels, which no callback has to recognise; the filter fields and sort buttons
// carry the tag their window reacts to.
ControleNatif controle(ControleNatif::Sorte sorte, int32_t tag, CadreNatif cadre,
                       std::string texte = {}, std::string infobulle = {}) {
  ControleNatif c;
  c.sorte = sorte;
  c.tag = tag;
  c.cadre = cadre;
  c.texte = std::move(texte);
  c.infobulle = std::move(infobulle);
  return c;
}

// Sets just what the windows share: title, columns and row count. Loading, cells, sorting and
// actions stay at the defaults of HistoriqueNatif until the caller assigns them, so an action left
// out is one the window was not given.
HistoriqueNatif historique(const char* titre, std::vector<ColonneNative> colonnes) {
  HistoriqueNatif h;
  h.description.titre = titre;
  h.description.colonnes = std::move(colonnes);
  h.nombre_lignes = nombre_lignes;
  return h;
}

// Sets no buttons and no answer callback, unlike the deletion alert: the analysis only informs.
void alerte_analyse(std::string message, std::string informatif) {
  AlerteNative a;
  a.message = std::move(message);
  a.informatif = std::move(informatif);
  Historique_Alerte(a);
}

using VerificationLiens = int32_t (*)(int64_t, const char*, const char*, const char*,
                                      const char*);

// Command + F1. With no selection: every item whose links are broken, its number and a blank.
// With one: the item's findings, collected in the analysis report while it is checked. Checks
// run without an owner window: their findings go to the sheet, not to message boxes.
struct TextesAnalyse {
  // The first text is shown as it stands. The other four are formats with exactly one %s: the list
  // of numbers, the item's number, then the collected findings for the last two.
  const char* tous;
  const char* liste;
  const char* un;
  const char* sans_erreur;
  const char* en_erreur;
};
// A negative row means no selection. The item's kind and directory come from the shared state, so
// the same code serves invoices and batches and only the check function and texts differ.
void analyser(int32_t ligne, VerificationLiens verifier, const TextesAnalyse& t) {
  // The literal is split after \xE9 because a hexadecimal escape takes every hex digit that
  // follows, and "e" is one. The same split appears in the other texts where \xE9 comes before a
  // letter from a to f.
  static const std::string kAucune = "Aucune erreur d\xE9tect\xE9" "e";
  const Historiques& e = etat();
  if (ligne < 0) {
    std::string liste;
    for (int32_t l = 0; l < nombre_lignes(); ++l) {
      const std::string numero = cellule(l, 0);
      // Some rows carry no number, such as the list rows of the batch table; they have nothing to
      // check.
      if (numero.empty()) continue;
      // Only a result above 0 counts as broken links. If items 12 and 15 fail, the list becomes
      // "12 15 " and is put into the %s of the list text.
      if (verifier(0, numero.c_str(), e.dossier.c_str(), e.sorte, Chemin_ProfilPrincipal()) > 0)
        liste += numero + " ";
    }
    alerte_analyse(t.tous, liste.empty() ? kAucune : formater(t.liste, liste));
    return;
  }
  const std::string numero = cellule(ligne, 0);
  if (numero.empty()) return;
  // The buffer is obtained before the current report is replaced, so a failed allocation returns
  // with the report setting unchanged.
  Tampon* rapport = NouveauTampon();
  if (rapport == nullptr) return;
  // The check writes its findings to whichever report is set, so ours takes the place of the
  // previous one, which is kept to be restored.
  Tampon* avant = Liaisons_DefinirRapport(rapport);
  const int32_t r =
      verifier(0, numero.c_str(), e.dossier.c_str(), e.sorte, Chemin_ProfilPrincipal());
  // The previous report goes back before ours is freed; otherwise the link checks would be left
  // pointing at a released buffer. The text is copied into a string before the release for the
  // same reason.
  Liaisons_DefinirRapport(avant);
  const std::string trouve = TexteTampon(rapport);
  LibererTampon(rapport);
  // A result below 1 selects the "no error" text, but the collected findings are shown in both
  // cases.
  alerte_analyse(formater(t.un, numero), formater(r < 1 ? t.sans_erreur : t.en_erreur, trouve));
}

// Turns a directory key ("FSE", "Lots" or "ARL" here) into an owned path, so the local buffer does
// not have to outlive the call.
std::string repertoire(const char* cle) {
  char dossier[1024];
  Chemin_RepertoireTravail(cle, dossier, sizeof dossier);
  return dossier;
}

// ---- Practitioners and patients ---------------------------------------------------------------

struct Base {
  // What differs between the two bases. A record's file is prefixe, then the identifier, then
  // ".par": identifier 12 gives "PS_12.par" for a practitioner. The index lies in the same
  // directory, and fichier_interface is where the record is copied for the read command.
  const char* index;    // "PS.ind"
  const char* prefixe;  // "PS_"
  const char* fichier_interface;  // "PS.par"
  uint64_t mode;
  CodeCommande lecture;
  int32_t (*filtrer)(Tableau*, const char*, const char*, uint64_t);
};
// This wrapper and the next give both filters the exact signature of Base::filtrer, so
// charger_base can call either through one pointer.
int32_t filtrer_praticiens(Tableau* t, const char* i, const char* f, uint64_t l) {
  return BasePraticiens_FiltrerIndex(t, i, f, l);
}
int32_t filtrer_patients(Tableau* t, const char* i, const char* f, uint64_t l) {
  return BasePatients_FiltrerIndex(t, i, f, l);
}
// executer_base recognises the practitioners by the address of this object, so pass it by
// reference: a copy would be taken for the patients' base.
constexpr Base kPraticiens{"PS.ind", "PS_", "PS.par", kModeLecturePraticien, kLirePraticien,
                           filtrer_praticiens};
constexpr Base kPatients{"OB.ind", "OB_", "OB.par", kModeLecturePatient, kLirePatient,
                         filtrer_patients};
// Runs when the filter changes, not at opening. The table is renewed first so that filtered rows
// do not pile up on the previous ones. etat().base must already be set, since it is dereferenced
// without a test.
void charger_base(const char* filtre) {
  const Base& b = *etat().base;
  Tableau* t = TableHistorique_Renouveler();
  if (t == nullptr) return;
  const std::string index = etat().dossier + "/" + b.index;
  b.filtrer(t, index.c_str(), filtre, std::strlen(filtre));
}

// An identifier read from the index names a file of the base: a bare name only.
bool identifiant_sur(const std::string& id) {
  // The length 3 is given explicitly because the set contains a zero byte, at which a plain
  // literal would stop. "12" passes; "a/b", "a\b", a name containing ".." and an empty identifier
  // are refused.
  return !id.empty() && id.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos &&
         id.find("..") == std::string::npos;
}

// Copies the selected record to the interface file, then posts the command that reads it. Returns
// false, with the reason in the trace and in the panel, when the copy could not be made; no
// command is posted then.
bool ouvrir_base(int32_t ligne) {
  const Historiques& e = etat();
  const Base& b = *e.base;
  const std::string id = cellule(ligne, 0);
  const std::string source = e.dossier + "/" + b.prefixe + id + ".par";
  const std::string destination = Chemin_FichierInterfaceTexte(b.fichier_interface);
  // The record the command reads is this copy or nothing: a stale one is removed first, the new
  // one created private (it holds a person's data), and the command is posted only once the
  // copy is whole.
  std::remove(destination.c_str());
  // O_EXCL makes the opening fail if something still exists at that path, a symbolic link
  // included, so the file used is one just created with mode 0600. It is closed at once because
  // copier_fichier opens it again by name.
  const int f = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (f >= 0) ::close(f);
  // The order matters: the tests stop at the first failure, so the copy runs only if the
  // destination was created here and the identifier is a bare name.
  if (f < 0 || !identifiant_sur(id) ||
      !thelvane::runtime::copier_fichier(source.c_str(), destination.c_str())) {
    const std::string message = std::string("Copie impossible vers ") + b.fichier_interface;
    Trace_Analyse("\n%s", message.c_str());
    AfficherChampPanneau(e.fenetre, kChampErreur, message.c_str());
    return false;
  }
  // Mode and parameter are globals set before the post. The command is handled later, from the
  // queue, so they have to keep these values until then.
  Mode_KOB = b.mode;
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "M");
  PosterMessage(e.fenetre, b.lecture, kPosteEnFile);
  return true;
}

// Shared by both bases. The column key is a single digit and doubles as the table's cell number:
// "2" shows cell 2. Column "0" shows the displayed rank instead, t + 1, so numbering follows the
// screen while d picks the data row. Cell 0, the identifier, is not shown.
bool cellule_praticien(const char* colonne, int32_t d, int32_t t, CelluleNative* c) {
  const int32_t n = colonne[0] - '0';
  return texte(c, n == 0 ? std::to_string(t + 1) : cellule(d, n));
}

// Common opening of the two base windows. The table must already hold the rows, as commande_base
// arranges, because nothing is loaded at opening.
int32_t executer_base(int64_t fenetre, const Base& b, const char* titre,
                      std::vector<ColonneNative> colonnes, const char* infobulle,
                      CadreNatif cadre_filtre) {
  Historiques& e = etat();
  e.fenetre = fenetre;
  // The base is told apart by address. Trailing slashes are then removed because the paths are
  // built by adding "/" and a file name.
  e.dossier = &b == &kPraticiens ? BasePraticiens_Dossier() : BasePatients_Dossier();
  while (!e.dossier.empty() && e.dossier.back() == '/') e.dossier.pop_back();
  // Set before the window runs: charger_base and ouvrir_base both dereference it. The two bases
  // are constants at namespace scope, so the pointer stays valid.
  e.base = &b;
  HistoriqueNatif h = historique(titre, std::move(colonnes));
  h.description.controles = {
      controle(ControleNatif::Sorte::Etiquette, 0, {10, 5, 110, 20}, "Filtre sur le nom :"),
      controle(ControleNatif::Sorte::Champ, kTagFiltreBases, cadre_filtre, {}, infobulle)};
  h.charger = Garde<charger_base>::appel;
  // commande_base has just listed the index into the table, so a load at opening would repeat that
  // work.
  h.charger_a_l_ouverture = false;
  h.cellule = Garde<cellule_praticien>::appel;
  h.tag_filtre = kTagFiltreBases;
  h.ouvrir = Garde<ouvrir_base>::appel;
  return Historique_Executer(h);
}

// ---- Invoices --------------------------------------------------------------------------------

struct InfobullesEtat {
  // One row for each state code, with the text for the FSE column and the one for the DRE column.
  // Codes are compared whole, as strings, so the order of the rows does not matter.
  const char* code;
  const char* fse;
  const char* dre;
};
constexpr InfobullesEtat kInfobulles[] = {
    {"0",
     "Pas de FSE",
     "Pas de DRE"},
    {"1",
     "FSE en pr\xE9paration mode non s\xE9" "curis\xE9 ou TLA (\xE0 reprendre en d\xE9grad\xE9 avant envoi ou \xE0 charger dans le TLA) - destruction autoris\xE9" "e",
     "DRE en pr\xE9paration mode non s\xE9" "curis\xE9 ou TLA (\xE0 reprendre en d\xE9grad\xE9 avant envoi ou \xE0 charger dans le TLA) - destruction autoris\xE9" "e"},
    {"10",
     "FSE finalis\xE9" "e en mode s\xE9" "curis\xE9 - destruction autoris\xE9" "e",
     "DRE finalis\xE9" "e en mode s\xE9" "curis\xE9 - destruction autoris\xE9" "e"},
    {"11",
     "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente \xE9ventuelle d'un compl\xE9ment)",
     "DRE acquitt\xE9" "e en mode non s\xE9" "curis\xE9 - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente \xE9ventuelle d'un compl\xE9ment)"},
    {"12",
     "FSE mise en lot en mode d\xE9grad\xE9 - voir Historique des lots",
     "DRE mise en lot en mode d\xE9grad\xE9 - voir Historique des lots"},
    {"13",
     "FSE envoy\xE9" "e en mode d\xE9grad\xE9 par t\xE9l\xE9transmission - en attente d'ARL",
     "DRE envoy\xE9" "e en mode d\xE9grad\xE9 par t\xE9l\xE9transmission - en attente d'ARL"},
    {"14",
     "FSE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif",
     "DRE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif"},
    {"15",
     "FSE en erreur de t\xE9l\xE9transmission (flux d\xE9grad\xE9) - \xE0 recycler sous format papier ou en mode d\xE9grad\xE9",
     "DRE en erreur de t\xE9l\xE9transmission (flux d\xE9grad\xE9) - \xE0 recycler sous format papier ou en mode d\xE9grad\xE9"},
    {"16",
     "FSE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif - RSP positif (paiement d\xE9" "finitif)",
     "DRE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif - RSP positif (paiement d\xE9" "finitif)"},
    {"17",
     "FSE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif - RSP n\xE9gatif (rejet d\xE9" "finitif - une autre facture peut \xEAtre refaite en remplacement)",
     "DRE acquitt\xE9" "e en mode d\xE9grad\xE9 - ARL positif - RSP n\xE9gatif (rejet d\xE9" "finitif - une autre facture peut \xEAtre refaite en remplacement)"},
    {"18",
     "FSE acquitt\xE9" "e en mode d\xE9grad\xE9  - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente \xE9ventuelle d'un compl\xE9ment)",
     "DRE acquitt\xE9" "e en mode d\xE9grad\xE9  - ARL positif - RSP temporaire (paiement partiel, anomalie en cours, en attente \xE9ventuelle d'un compl\xE9ment)"},
    {"19",
     "FSE en pr\xE9paration avec le TLA (\xE0 charger dans le TLA) - destruction autoris\xE9" "e",
     "DRE en pr\xE9paration avec le TLA (\xE0 charger dans le TLA) - destruction autoris\xE9" "e"},
    {"2",
     "FSE finalis\xE9" "e en mode d\xE9grad\xE9 - destruction autoris\xE9" "e",
     "DRE finalis\xE9" "e en mode d\xE9grad\xE9 - destruction autoris\xE9" "e"},
    {"3",
     "FSE mise en lot en mode s\xE9" "curis\xE9 - voir Historique des lots",
     "DRE mise en lot en mode non s\xE9" "curis\xE9 - voir Historique des lots"},
    {"4",
     "FSE envoy\xE9" "e en mode s\xE9" "curis\xE9 par t\xE9l\xE9transmission - en attente d'ARL",
     "DRE envoy\xE9" "e en mode non s\xE9" "curis\xE9 par t\xE9l\xE9transmission - en attente d'ARL"},
    {"5",
     "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif",
     "DRE acquitt\xE9" "e en mode non s\xE9" "curis\xE9 - ARL positif"},
    {"6",
     "FSE en erreur de t\xE9l\xE9transmission (flux s\xE9" "curis\xE9) - \xE0 recycler sous format papier ou en mode d\xE9grad\xE9",
     "DRE en erreur de t\xE9l\xE9transmission (flux s\xE9" "curis\xE9) - \xE0 recycler sous format papier ou en mode d\xE9grad\xE9"},
    {"7",
     "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif - RSP positif (paiement d\xE9" "finitif)",
     "DRE acquitt\xE9" "e en mode non s\xE9" "curis\xE9 - ARL positif - RSP positif (paiement d\xE9" "finitif)"},
    {"8",
     "FSE acquitt\xE9" "e en mode s\xE9" "curis\xE9 - ARL positif - RSP n\xE9gatif (rejet d\xE9" "finitif - une autre facture peut \xEAtre refaite en remplacement)",
     "DRE acquitt\xE9" "e en mode non s\xE9" "curis\xE9 - ARL positif - RSP n\xE9gatif (rejet d\xE9" "finitif - une autre facture peut \xEAtre refaite en remplacement)"},
    {"9",
     "FSE en mode d\xE9synchronis\xE9 (\xE0 s\xE9" "curiser avant envoi) - destruction autoris\xE9" "e",
     "DRE en mode d\xE9synchronis\xE9 en mode non s\xE9" "curis\xE9 (\xE0 s\xE9" "curiser avant envoi) - destruction autoris\xE9" "e"},
};

// Chooses among four loaders: the error window or the plain one, and the whole list or a filtered
// one. An empty filter means the whole list. The error flag is read from the state, so a reload
// after a deletion uses the same kind of list.
void charger_factures(const char* filtre) {
  const Historiques& e = etat();
  const auto longueur = static_cast<int32_t>(std::strlen(filtre));
  if (e.erreurs) {
    if (longueur == 0) HistoriqueFactures_ChargerEtats(e.dossier.c_str());
    else HistoriqueFactures_FiltrerEtats(e.dossier.c_str(), filtre, longueur);
  } else {
    if (longueur == 0) HistoriqueFactures_Charger(e.dossier.c_str());
    else HistoriqueFactures_Filtrer(e.dossier.c_str(), filtre, longueur);
  }
}

// d is the row in the table's data, t the row on screen; they differ once the list is sorted.
// Cells are read with d, and only the delete button uses t. Column "0" has no case and stays as
// received.
bool cellule_facture(const char* colonne, int32_t d, int32_t t, CelluleNative* c) {
  const bool erreurs = etat().erreurs;
  switch (colonne[0]) {
    case '1': return texte(c, cellule(d, 0));
    // The state code from cell 4 gives both the picture and the tooltip; the DRE column does the
    // same with cell 5 and asks for the DRE wording.
    case '2': return image(c, cellule(d, 4), Historique_InfobulleEtatFacture(cellule(d, 4), false));
    case '3': return image(c, cellule(d, 5), Historique_InfobulleEtatFacture(cellule(d, 5), true));
    case '4': return texte(c, cellule(d, 1));
    case '5': return texte(c, cellule(d, 2));
    case '6': return texte(c, cellule(d, 3));
    case '7':
      // Column 7 has two meanings: a sending date in the error window, the delete button in the
      // plain one.
      if (erreurs) return texte(c, cellule(d, 6));
      // The delete button of a deletable invoice, its tag the negated table row.
      if (!Historique_FactureSupprimable(cellule(d, 4), cellule(d, 5))) return true;
      c->sorte = CelluleNative::Sorte::Bouton;
      c->texte = "X";
      c->infobulle = "Supprimer la facture";
      // The minus sign keeps row tags apart from the positive tags of the controls. Row 5 gives -5
      // and row 0 gives 0, which is why supprimer_facture refuses only tags above 0.
      c->tag = -t;
      return true;
    // Columns 8 and 9 exist only in the error window; elsewhere the cell is left as it came.
    case '8': return erreurs ? texte(c, cellule(d, 7)) : true;
    case '9': return erreurs ? texte(c, cellule(d, 8)) : true;
    default: return true;
  }
}

// Posts the opening instead of running it, so the invoice opens after the history command has
// returned. The parameter and mode must be in place before the post.
bool ouvrir_facture(int32_t ligne) {
  const std::string parametre = Historique_ParametreOuverture(cellule(ligne, 0));
  Mode_KOB = kModeOuvertureFacture;
  std::snprintf(szParam_KOB, sizeof szParam_KOB, "%s", parametre.c_str());
  PosterMessage(etat().fenetre, kOuvrirFacture, kPosteEnFile);
  return true;
}

// Answer to the confirmation sheet. Only button 2 deletes; any other answer just forgets the
// number.
void rendre_suppression(int32_t bouton, const char*) {
  Historiques& e = etat();
  // The number is taken out of the state before anything else, so a repeated answer finds it empty
  // and stops. The clear is needed because a moved-from string has no guaranteed content.
  const std::string numero = std::move(e.facture_a_supprimer);
  e.facture_a_supprimer.clear();
  if (bouton != 2 || numero.empty()) return;
  // A result of 0 means the invoice was not destroyed: the cache and the list are then left as
  // they are.
  if (Facture_Detruire(e.fenetre, numero.c_str(), e.dossier.c_str(), "hif",
                       Chemin_ProfilPrincipal()) == 0)
    return;
  // The cache entry goes before the list is loaded again, and the window is refreshed last, once
  // the table has its new rows. The reload uses an empty filter, so the whole list comes back even
  // if a name had been typed.
  Cache_SupprimerEntree(e.dossier.c_str(), numero.c_str());
  TerminerFacture();
  charger_factures("");
  TableNative_Recharger();
}

// Turns the button's tag back into a row and asks for confirmation; the deletion itself happens in
// rendre_suppression.
void supprimer_facture(int32_t tag) {
  if (tag > 0) return;
  // The tag gives the row on screen. Selecting it lets the window translate it into the data row,
  // which differs under sorting; a negative answer means there is no such row.
  Historique_SelectionnerLigne(-tag);
  const int32_t d = Historique_LigneDonnees();
  if (d < 0) return;
  etat().facture_a_supprimer = cellule(d, 0);
  AlerteNative a;
  a.critique = true;
  a.message = "Attention : action irr\xE9versible !";
  // Cells 0, 3 and 2 are the invoice's number, amount and name, the same ones shown in columns 1,
  // 6 and 5.
  a.informatif = formater("Supression de la facture %s de %s euros pour %s", cellule(d, 0),
                          cellule(d, 3), cellule(d, 2));
  // The harmless choice is button 1 and the deletion button 2, the value rendre_suppression tests;
  // changing their order means changing that test.
  a.bouton_1 = "Annuler";
  a.bouton_2 = "Supprimer la facture";
  a.rendre = Garde<rendre_suppression>::appel;
  Historique_Alerte(a);
}

// Serves both invoices and batches: the kind in the state tells which item the number names.
void deplacer(int32_t ligne) {
  const Historiques& e = etat();
  Historique_DeplacerBak(e.fenetre, cellule(ligne, 0).c_str(), e.dossier.c_str(), e.sorte);
}
void reinitialiser(int32_t ligne) {
  const Historiques& e = etat();
  const std::string numero = cellule(ligne, 0);
  // Compares the text, not the pointer. "hil" resets a batch, any other kind an invoice.
  if (std::strcmp(e.sorte, "hil") == 0)
    Lot_Reinitialiser(e.fenetre, numero.c_str(), e.dossier.c_str(), e.sorte,
                      Chemin_ProfilPrincipal());
  else
    Facture_Reinitialiser(e.fenetre, numero.c_str(), e.dossier.c_str(), e.sorte,
                          Chemin_ProfilPrincipal());
}
// True for rows that carry a number. The batch table also contains rows without one, which the
// actions on an item could not name.
bool ligne_d_item(int32_t ligne) { return !cellule(ligne, 0).empty(); }

void analyser_facture(int32_t ligne) {
  static const TextesAnalyse kTextes{"Analyse de toutes les factures",
                                     "Liste des factures en erreur : %s",
                                     "Analyse de la facture %s",
                                     "Aucune erreur sur la facture:\r\n%s",
                                     "Facture en erreur:\r\n%s"};
  analyser(ligne, Facture_VerifierLiaisons, kTextes);
}

// Runs the plain and the error window, which share loading, sorting, filter and maintenance
// actions and differ in columns and deletion. The state is filled completely before the window
// runs, because the callbacks read it.
int32_t executer_factures(int64_t fenetre, bool erreurs) {
  Historiques& e = etat();
  e.fenetre = fenetre;
  e.dossier = repertoire("FSE");
  e.sorte = "hif";
  e.erreurs = erreurs;
  e.facture_a_supprimer.clear();
  static const std::string kNumero = "Num\xE9ro";
  static const std::string kNom = "Nom et pr\xE9nom";
  // Column keys must match the cases of cellule_facture, which looks at their first character
  // only; a key of two digits would be taken for its first one.
  std::vector<ColonneNative> colonnes = {{"0", "", 0, false}, {"1", kNumero, 80},
                                         {"2", "FSE", 25},    {"3", "DRE", 26},
                                         {"4", "Date", 80},   {"5", kNom, erreurs ? 190.0 : 200.0}};
  if (erreurs) {
    // With kLargeur at 800, the amount column gets 77 here and 226 in the plain window.
    colonnes.push_back({"6", "Mont. Factur\xE9", kLargeur - 723});
    colonnes.push_back({"7", "Date envoi FSE", 83});
    colonnes.push_back({"8", "Date envoi DRE", 85});
    colonnes.push_back({"9", "Op\xE9ration(s)", 500});
  } else {
    colonnes.push_back({"6", "Montant", kLargeur - 574});
    colonnes.push_back({"7", "Suppr.", 38});
  }
  HistoriqueNatif h = historique(erreurs ? "Historique des factures en erreur"
                                         : "Historique des factures",
                                 std::move(colonnes));
  h.description.controles = {
      controle(ControleNatif::Sorte::BoutonTri, kTagTri, {10, 5, 110, 20}),
      controle(ControleNatif::Sorte::Etiquette, 0, {140, 5, 110, 20}, "Filtre sur le nom :"),
      controle(ControleNatif::Sorte::Champ, kTagFiltreFactures, {250, 5, 200, 20}, {},
               "Saisir le nom (ou ses initiales) d'un patient pour filter la liste")};
  h.charger = Garde<charger_factures>::appel;
  h.cellule = Garde<cellule_facture>::appel;
  h.tag_filtre = kTagFiltreFactures;
  h.tri = true;
  h.ordre_inverse_initial = true;
  h.ouvrir = Garde<ouvrir_facture>::appel;
  // The error window gets no row button: its column 7 shows a date.
  if (!erreurs) h.bouton_ligne = Garde<supprimer_facture>::appel;
  h.verifier_code = VerifierCodeMaintenance;
  h.deplacer = Garde<deplacer>::appel;
  h.reinitialiser = Garde<reinitialiser>::appel;
  h.analyser = Garde<analyser_facture>::appel;
  const int32_t r = Historique_Executer(h);
  // The flag and the pending number are valid only while this window runs; clearing them keeps a
  // later history from inheriting them.
  e.erreurs = false;
  e.facture_a_supprimer.clear();
  return r;
}

// ---- Batches ---------------------------------------------------------------------------------

void charger_lots(const char*) { HistoriqueLots_Charger(etat().dossier.c_str(), 0, 1); }

// The column keys run one ahead of the cells for the number, and the state picture comes from cell
// 3, the last of the four cells read.
bool cellule_lot(const char* colonne, int32_t d, int32_t, CelluleNative* c) {
  switch (colonne[0]) {
    case '1': return texte(c, cellule(d, 0), true);
    case '2':
      // A list row has no state: no picture rather than one named "repfe.png".
      if (cellule(d, 0).empty()) return true;
      return image(c, cellule(d, 3), Historique_InfobulleEtatLot(cellule(d, 3)));
    case '3': return texte(c, cellule(d, 1));
    case '4': return texte(c, cellule(d, 2));
    default: return true;
  }
}

void analyser_lot(int32_t ligne) {
  static const TextesAnalyse kTextes{"Analyse de tous les lots", "Liste des lots en erreur : %s",
                                     "Analyse du lot %s", "Aucune erreur sur le lot\r\n%s",
                                     "Lot en erreur:\r\n%s"};
  analyser(ligne, Lot_VerifierLiaisons, kTextes);
}

// ---- Payments and attachments -----------------------------------------------------------------

void charger_paiements(const char*) { HistoriquePaiements_Charger(etat().dossier.c_str(), 1); }

// A row whose cell 0 is "@" is a payment heading and gets the tinted, bold, larger style. The
// other cells sit one place after their column key: column "0" shows cell 1.
bool cellule_paiement(const char* colonne, int32_t d, int32_t, CelluleNative* c) {
  const bool paiement = cellule(d, 0) == "@";
  switch (colonne[0]) {
    case '0':
      texte(c, cellule(d, 1));
      c->a_droite = true;
      break;
    case '1': texte(c, cellule(d, 2), true); break;
    case '2': texte(c, cellule(d, 3)); break;
    case '3':
      // The number of cells tells the row's layout. With five or fewer, column 3 shows cell 4 up
      // to its first slash, so "ABC/12" gives "ABC"; without a slash the whole text is kept.
      if (Tableau_NombreCellules(table(), d) <= 5) {
        const std::string info = cellule(d, 4);
        texte(c, info.substr(0, info.find('/')));
      } else {
        // Longer rows show cell 5 instead, moved right by two tabs towards the second half of the
        // column, whose heading is itself divided by a tab.
        texte(c, "\t\t" + cellule(d, 5));
      }
      break;
    default: return true;
  }
  // Reached by every known column, which is why the cases above break instead of returning; an
  // unknown column returns without styling.
  c->fond_teinte = paiement;
  c->gras = paiement;
  c->taille_police = paiement ? 11 : 10;
  return true;
}

void charger_pj(const char*) { HistoriquePJ_Charger(etat().dossier.c_str()); }

// The picture's code is in cell 4, which also serves as its tooltip, so the text columns after it
// read cells 1 to 3. Column "0" is the rank on screen and therefore does not follow the sort.
bool cellule_pj(const char* colonne, int32_t d, int32_t t, CelluleNative* c) {
  switch (colonne[0]) {
    case '0': return texte(c, std::to_string(t + 1));
    case '1': return texte(c, cellule(d, 0), true);
    case '2': return image(c, cellule(d, 4), cellule(d, 4));
    case '3': return texte(c, cellule(d, 1));
    case '4': return texte(c, cellule(d, 2));
    case '5': return texte(c, cellule(d, 3));
    default: return true;
  }
}

// ---- Commands ----------------------------------------------------------------------------------

// The landed command dispatcher shows a native window when [Paramètres] VersionDialog is 0, a
// web page otherwise; the bases and the histories without a dispatcher entry follow it.
bool historiques_natifs() {
  // The default of 1 means that a missing setting chooses the web pages; the native windows need
  // an explicit 0.
  return GetPrivateProfileInt(Ini_SectionParametres(), "VersionDialog", 1,
                              Chemin_ProfilPrincipal()) == 0;
}

// Called by the handlers when a history answers a non-zero result.
void edite(int64_t fenetre) {
  AfficherChampPanneau(fenetre, 2, "Historique \xE9" "dit\xE9");
}

// The invoices in error have no web page: the native history opens whatever the dialogs'
// setting.
void commande_erreurs(int64_t fenetre, CodeCommande) noexcept {
  // The handler is noexcept, so an exception that got past it would end the program; it is caught
  // here and leaves only a trace. The two other handlers do the same.
  try {
    if (KOBDlgBoxEx_hist_fse_erreur(fenetre) != 0) edite(fenetre);
  } catch (...) {
    Trace_Analyse("\nErreur interne de l'historique des factures en erreur");
  }
}

void commande_pj(int64_t fenetre, CodeCommande) noexcept {
  try {
    // The native window and the web page are read alike: non-zero means the history was shown, and
    // the panel says so.
    const int32_t r = historiques_natifs() ? KOBDlgBoxEx_hist_pj(fenetre)
                                           : boxfexp_proc_hist_sco_html(fenetre);
    if (r != 0) edite(fenetre);
  } catch (...) {
    Trace_Analyse("\nErreur interne de l'historique des PJ");
  }
}

// 9177 and 9180: the native window over the base's rows, loaded as the web page loads them (the
// index rebuilt when missing); the web page otherwise, and the patients' card check first.
void commande_base(int64_t fenetre, CodeCommande code) noexcept {
  try {
    const bool patients = code == kHistoriquePatients;
    // The handler that was in place before installation, used as the fallback. It may be null, in
    // which case the command does nothing.
    const GestionnaireCommande web =
        patients ? etat().patients_web : etat().praticiens_web;
    // The patients' command also goes to the web handler when ZonePS.utilise is 0, even if native
    // windows are chosen.
    if (!historiques_natifs() || (patients && ZonePS.utilise == 0)) {
      if (web != nullptr) web(fenetre, code);
      return;
    }
    // Order to keep: find the index, build it if the file is missing, list it into the table, then
    // open the window, which does not load anything itself.
    const std::string index =
        patients ? BasePatients_CheminIndex() : BasePraticiens_CheminIndex();
    if (FichierExiste(index.c_str()) == 0) {
      if (patients) BasePatients_ConstruireIndex(index.c_str());
      else BasePraticiens_ConstruireIndex(index.c_str());
    }
    if (patients) BasePatients_Lister(index.c_str());
    else BasePraticiens_Lister(index.c_str());
    if (patients) {
      if (KOBDlgBoxEx_hist_patient(fenetre) != 0) edite(fenetre);
    } else {
      // The practitioners' result is not used, so no text is put in the panel for them.
      KOBDlgBoxEx_hist_ps(fenetre);
    }
  } catch (...) {
    Trace_Analyse("\nErreur interne de l'historique des praticiens ou des patients");
  }
}

}  // namespace

// Reduces the code to a key of the tooltip table. Codes starting with 1 may need two digits, the
// others only the first: "25" gives "2", "104" gives "10", "1" stays "1". Anything else, such as
// "1x" or an empty code, gives no key and falls through to the last line.
std::string Historique_InfobulleEtatFacture(std::string_view code, bool dre) {
  std::string_view cle;
  if (!code.empty() && code[0] >= '0' && code[0] <= '9' && code[0] != '1') {
    cle = code.substr(0, 1);
  } else if (code == "1" || (code.size() >= 2 && code[0] == '1' && code[1] >= '0' &&
                             code[1] <= '9')) {
    cle = code.substr(0, 2);
  }
  for (const InfobullesEtat& i : kInfobulles)
    if (!cle.empty() && cle == i.code) return dre ? i.dre : i.fse;
  // With no matching entry, the tooltip names the picture file: FSE code "1x" gives "FSE
  // repfe1x.png".
  return formater(dre ? "DRE repfe%s.png" : "FSE repfe%s.png", std::string(code));
}

// Both states must allow deletion: "2" with "0" is accepted, "2" with "5" is not. An empty state
// refuses.
bool Historique_FactureSupprimable(std::string_view fse, std::string_view dre) {
  const auto permis = [](std::string_view c) {
    if (c.empty()) return false;
    // For 0, 2 and 9 the first character is enough. A leading 1 is not, because two-digit states
    // share it: only "1" alone or a code starting with "10" passes, so "14" is refused.
    return c[0] == '0' || c[0] == '2' || c[0] == '9' || c == "1" || c.substr(0, 2) == "10";
  };
  return permis(fse) && permis(dre);
}

// Batch codes are compared whole, without the shortening applied to invoice codes; an unlisted
// code such as "7" gives "Lot repfe7.png".
std::string Historique_InfobulleEtatLot(std::string_view code) {
  if (code == "3") return "Lot mis en fichier";
  if (code == "4") return "Lot envoy\xE9 par t\xE9l\xE9transmission - en attente d'ARL";
  if (code == "5") return "Lot acquitt\xE9 - ARL positif";
  if (code == "6") return "Lot en erreur de t\xE9l\xE9transmission";
  return formater("Lot repfe%s.png", std::string(code));
}

// The parameter has a fixed length: "L" and nine digits, padded with zeros on the left, so "123"
// gives "L000000123". An empty number, one longer than nine characters or one with a non-digit
// gives "L000000000".
std::string Historique_ParametreOuverture(std::string_view numero) {
  const bool chiffres = !numero.empty() && numero.size() <= 9 &&
                        numero.find_first_not_of("0123456789") == std::string_view::npos;
  if (!chiffres) return "L000000000";
  return "L" + std::string(9 - numero.size(), '0') + std::string(numero);
}

// The last column takes what remains: 25 + 300 + 200 leaves 275 of 800. Keys "1" to "3" are also
// cell numbers, so inserting a column changes which cells are shown.
int32_t KOBDlgBoxEx_hist_ps(int64_t fenetre) {
  static const std::vector<ColonneNative> kColonnes = {{"0", "N.", 25},
                                                       {"1", "Nom", 300},
                                                       {"2", "Num\xE9ro A.M.", 200},
                                                       {"3", "Identifiant national", kLargeur - 525}};
  return executer_base(fenetre, kPraticiens, "Historique des praticiens", kColonnes,
                       "Saisir le nom (ou ses initiales) d'un praticien pour filter la liste",
                       {120, 5, 120, 20});
}

// Same rule as for the practitioners, with five data cells; the last column gets 800 - 555 = 245.
// The table must have been listed first.
int32_t KOBDlgBoxEx_hist_patient(int64_t fenetre) {
  static const std::vector<ColonneNative> kColonnes = {
      {"0", "N.", 25},          {"1", "Nom", 200},
      {"2", "Pr\xE9nom", 200},  {"3", "Date de naissance", 100},
      {"4", "Rg. g\xE9mellaire", 30}, {"5", "NIR assur\xE9", kLargeur - 555}};
  return executer_base(fenetre, kPatients, "Historique des patients", kColonnes,
                       "Saisir le nom (ou ses initiales) d'un patient pour filter la liste",
                       {120, 5, 120, 20});
}

// The kind is "hil" only while this window runs, so that moving, resetting and analysing act on
// batches. The information column gets 800 - 137 = 663.
int32_t KOBDlgBoxEx_hist_lot(int64_t fenetre) {
  Historiques& e = etat();
  e.fenetre = fenetre;
  e.dossier = repertoire("Lots");
  e.sorte = "hil";
  HistoriqueNatif h = historique("Historique des lots", {{"0", "", 0, false},
                                                         {"1", "N\xB0", 35},
                                                         {"2", "Lot", 22},
                                                         {"3", "Date", 80},
                                                         {"4", "Informations", kLargeur - 137}});
  h.charger = Garde<charger_lots>::appel;
  h.cellule = Garde<cellule_lot>::appel;
  h.verifier_code = VerifierCodeMaintenance;
  h.ligne_gardee = Garde<ligne_d_item>::appel;
  h.deplacer = Garde<deplacer>::appel;
  h.reinitialiser = Garde<reinitialiser>::appel;
  h.analyser = Garde<analyser_lot>::appel;
  const int32_t r = Historique_Executer(h);
  // Back to the default kind, so code that reads the state afterwards sees invoices again.
  e.sorte = "hif";
  return r;
}

int32_t KOBDlgBoxEx_hist_fse(int64_t fenetre) { return executer_factures(fenetre, false); }
int32_t KOBDlgBoxEx_hist_fse_erreur(int64_t fenetre) { return executer_factures(fenetre, true); }

// A plain list: no filter, sorting or row action is assigned, and the kind in the state is left
// alone because nothing here reads it.
int32_t KOBDlgBoxEx_hist_paiement(int64_t fenetre) {
  Historiques& e = etat();
  e.fenetre = fenetre;
  e.dossier = repertoire("ARL");
  HistoriqueNatif h = historique("Historique des paiements",
                                 {{"0", "Num\xE9ro", 100},
                                  {"1", "Date", 60},
                                  {"2", "Informations", 220},
                                  {"3", "Emetteur \t|  Montants/Erreurs", 400}});
  h.charger = Garde<charger_paiements>::appel;
  h.cellule = Garde<cellule_paiement>::appel;
  return Historique_Executer(h);
}

// Opens with the sort button and reversed order, like the invoices, but offers no opening, moving
// or analysis. The information column gets 800 - 290 = 510.
int32_t KOBDlgBoxEx_hist_pj(int64_t fenetre) {
  Historiques& e = etat();
  e.fenetre = fenetre;
  char dossier[1024];
  RepertoirePJ_Chemin("", dossier, sizeof dossier);
  e.dossier = dossier;
  if (!e.dossier.empty() && e.dossier.back() == '/') e.dossier.pop_back();
  HistoriqueNatif h = historique("Historique des PJ", {{"0", "N.", 20},
                                                       {"1", "Num\xE9ro", 80},
                                                       {"2", "PJ", 30},
                                                       {"3", "Date", 80},
                                                       {"4", "FSE", 80},
                                                       {"5", "Informations", kLargeur - 290}});
  h.description.controles = {controle(ControleNatif::Sorte::BoutonTri, kTagTri, {10, 0, 110, 20})};
  h.charger = Garde<charger_pj>::appel;
  h.cellule = Garde<cellule_pj>::appel;
  h.tri = true;
  h.ordre_inverse_initial = true;
  return Historique_Executer(h);
}

// Can be called again: the services are read, changed and put back, and the saved web handlers are
// not replaced by our own.
void HistoriquesNatifs_Installer() {
  // Setting a service set returns the previous one, so an empty set is put in place for a moment
  // just to read the current one. Only three entries are changed before it goes back; without that
  // second call the other services would be lost.
  ServicesCommandesLots s = CommandesLots_DefinirServices(ServicesCommandesLots{});
  s.Dlg_HistoriqueFactures = Garde<KOBDlgBoxEx_hist_fse>::appel;
  s.Dlg_HistoriqueLots = Garde<KOBDlgBoxEx_hist_lot>::appel;
  s.Dlg_HistoriquePaiements = Garde<KOBDlgBoxEx_hist_paiement>::appel;
  CommandesLots_DefinirServices(s);
  Commande_DefinirGestionnaire(kHistoriqueErreurs, commande_erreurs);
  Commande_DefinirGestionnaire(kHistoriquePJ, commande_pj);
  Historiques& e = etat();
  // The bases keep their web pages: the command in place before is what runs for them.
  if (GestionnaireCommande g = Commande_Gestionnaire(kHistoriquePraticiens); g != commande_base)
    e.praticiens_web = g;
  // The comparison matters on a second installation: the handler in place is then commande_base
  // itself, and saving it as the web page would make the fallback call itself without end.
  if (GestionnaireCommande g = Commande_Gestionnaire(kHistoriquePatients); g != commande_base)
    e.patients_web = g;
  // Only after both earlier handlers have been saved; replacing them first would lose the web
  // pages.
  Commande_DefinirGestionnaire(kHistoriquePraticiens, commande_base);
  Commande_DefinirGestionnaire(kHistoriquePatients, commande_base);
  // The history's exports as the menu offers them: 218, 9218.
  ExportsTables_Installer();
}
