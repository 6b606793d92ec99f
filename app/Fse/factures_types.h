#pragma once
// Invoice templates ("factures types") and the re-reading of a patient's invoice.
//
// A template is an act flux kept for reuse: "<Types>/Actes_<name>.par" (working directory
// "Types"), section [Prestation] with the act keys, optionally [MT]. Starting an invoice from a
// template copies it over the act flux "Actes.par" of the interface directory. A patient's
// earlier invoice is kept the same way as "<PS>/Actes_<patient key>_Facture_<id>.par" (working
// directory "PS"), holding every key of the invoice's index, and is loaded like a template.
//
// Names. A template name is typed by the user or sent by a host program; it never chooses a
// path: the file name ("Actes_<name>.par", "<name>.par" for a load) must be a bare name of at
// most 63 characters (no "/", "\", "..", NUL), looked up in its configured folder only. A
// template file is read once through its folder held open, never through a link, and only when
// it is a regular file of one link (at most 1 MiB). Actes.par, a template and the re-read file
// are each written whole to a temporary file beside them and renamed over the old one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The longest template file name, "Actes_" and ".par" included.
inline constexpr std::size_t kNomFactureTypeMax = 63;

// True for a template file name that may be used: a bare name of at most 63 characters.
bool FactureType_NomFichierValide(std::string_view nom);

// What the templates need of the invoice workspace and of the patient records. Until their
// owners install them each fails visibly (named in the analysis trace): the workspace holds no
// valid invoice, the closing fails, the patient has no key.
struct ServicesFacturesTypes {
  // 1 when the invoice of the main workspace is valid (built or read since start-up).
  int32_t (*EspaceFacture_Valide)() = nullptr;
  // The main workspace's invoice number (`fact_num`, at most 15 characters) into `numero`.
  void (*EspaceFacture_Numero)(char* numero, std::size_t taille) = nullptr;
  // Completes the invoice in progress on `profil` (writes Facture.par); 0 when closed.
  int32_t (*Facture_Finaliser)(int64_t fenetre, const char* profil) = nullptr;
  // The current beneficiary's key into `cle`.
  void (*Patient_Cle)(char* cle, std::size_t taille) = nullptr;
};
// Installs the services (null members keep their fallback); answers those in place before.
ServicesFacturesTypes FacturesTypes_DefinirServices(const ServicesFacturesTypes& s);

// "Sélection de facture type": the templates of `dossier` ("Actes_*.par", by byte order) offered
// by their names, with a filter field. The chosen template's path "<dossier>/Actes_<name>.par",
// or empty when the folder is missing, holds no template, the user cancels or the chosen name is
// not a valid template name (reported).
std::string SelectionnerFactureType(int64_t fenetre, const char* dossier);

// Live filter of the chooser: a non-empty text typed in its field 0 leaves in the list (field 1)
// the templates whose name starts with it, byte for byte; the list's selection is cleared.
int32_t FactureType_FiltrerListe(
    int32_t controle, int32_t t_declare, int32_t t_base, char** t_valeurs, int32_t t_nombre,
    int32_t b_declare, int32_t b_base, int32_t* b_valeurs, int32_t b_nombre, int32_t i_declare,
    int32_t i_base, int32_t* i_valeurs, int32_t i_nombre, int32_t n_declare, int32_t n_base,
    double* n_valeurs, int32_t n_nombre, int32_t d_declare, int32_t d_base, int64_t* d_valeurs,
    int32_t d_nombre, char* sortie, int32_t taille_sortie);

// Copies "<Types>/<nom>.par" (its name looked up ignoring ASCII case) over Actes.par. 0 when
// that file is not a template (no [Prestation] Code) or the name is refused; 1 otherwise, also
// when the old Actes.par could not be removed (it then stays).
int32_t FactureType_Charger(const char* nom);
// The same from "<PS>/<nom>.par" (exact name).
int32_t Facture_ChargerRelecture(const char* nom);
// The load of the invoice commands: the template, else the re-read file of that name.
int32_t Actes_ChargerFichier(const char* nom);

// "Enregistrement facture type": the invoice in progress (or the last one built) saved as a
// template under `nom` (at least 128 bytes; empty: asked in the dialog "Définition d'un
// identifiant de facture"), the template's file name handed back in `nom`. 1 after an error
// message, a cancellation, a refused name or a refusal to replace; 0 when saved, or nothing
// written because the invoice folder is missing.
int32_t FactureType_Enregistrer(int64_t fenetre, char* nom);

// The current invoice's index copied afresh into the patient's re-read file. 1 when there is no
// current invoice (message given), else 0.
int32_t Facture_RelirePatient(int64_t fenetre);

// Installs the template chooser, the load and the save into the invoice commands.
void FacturesTypes_Installer();
