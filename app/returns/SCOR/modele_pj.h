#pragma once
// The scanned attachments ("pièces justificatives", PJ): where their files live, how they are
// numbered, their history files and export lines, and the settings of section "SCOR".
//
// Attachment directory: key `PJ` of "Répertoires" (absent: the application folder), one final
// "/" removed; "#" alone stands for "<application folder>#"; a final "#" is replaced by the
// practitioner identifier (`Identifiant` of "PS", at most 8 characters, else
// `Identifiant_Compte`; a name that is not a bare file name gives "???") and that directory is
// created when missing, for its owner alone (0700): it holds scans of prescriptions.
//
// Files of attachment <n> (n: 9 digits, "000000001" to "999999999"), all in that directory:
//   P-<n>.pdf   the scan waiting for a batch (an empty placeholder for an external link)
//   P-<n>.pd_   the same scan once put into a batch
//   P-<n>.his   the history file: a profile file with one section "<n>" (keys below)
//   D-<n>.xml   the scan's description document
// and the batches: E-<batch>.xml (header) and <batch>.zip, <batch> being
// "<PS number>-ENTSCANORDO-<run time><batch counter>". Scans, histories, documents and headers
// hold patients' data: they are created 0600.
//
// History keys: Date (AAAAMMJJHHMMSS), Type, Facture, Identification, Info, RegroupFSE, DansFSE,
// PJExterne, Mention, Dans, Envoi, Attente (AAAAMMJJHHMM), Erreur, Réémission.
//
// Counter: Numero.rpj of the directory, section "KORUM-Orbile", key `Numero_PJ` (default
// "000000000"); the next number after 999999999 (or anything above) is 000000001.
//
// Export lines: when `Export_PJ` of "Paramètres" is "O", "<AAAAMMJJ>,<n>,<code>[,<extra>]" CR LF
// appended to "PJ.par" of the interface directory (codes P association, S sent, A accepted,
// X error).
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace thelvane::scor {

inline constexpr std::size_t kChiffresNumeroPJ = 9;
inline constexpr std::size_t kTailleNumeroPJ = kChiffresNumeroPJ + 1;  // with its NUL
inline constexpr char kFichierCompteurPJ[] = "Numero.rpj";
inline constexpr char kFichierExportPJ[] = "PJ.par";

// The history file's keys.
inline constexpr char kCleDate[] = "Date";
inline constexpr char kCleType[] = "Type";
inline constexpr char kCleFacture[] = "Facture";
inline constexpr char kCleIdentification[] = "Identification";
inline constexpr char kCleInfo[] = "Info";
inline constexpr char kCleRegroupFSE[] = "RegroupFSE";
inline constexpr char kCleDansFSE[] = "DansFSE";
inline constexpr char kClePJExterne[] = "PJExterne";
inline constexpr char kCleMention[] = "Mention";
inline constexpr char kCleDans[] = "Dans";
inline constexpr char kCleEnvoi[] = "Envoi";
inline constexpr char kCleAttente[] = "Attente";
inline constexpr char kCleErreur[] = "Erreur";
inline constexpr char kCleReemission[] = "R\xE9\xE9mission";  // Windows-1252

// The attachment directory, without a final "/" (created 0700 when its value ends with "#").
std::string repertoire_pj();
// "<directory>/<nom>" ("<directory>/" for an empty name).
std::string chemin_pj(std::string_view nom);
// The back-up directory: the attachment directory's path with "bak" appended.
std::string repertoire_pj_sauvegarde();

// True for exactly 9 decimal digits: the only form an attachment number that arrives from a
// command parameter or a dialog may take before it names files.
bool numero_pj_valide(std::string_view numero);

// The files of attachment `numero` (9 digits) in the attachment directory.
std::string chemin_scan(std::string_view numero);           // P-<n>.pdf
std::string chemin_scan_en_lot(std::string_view numero);    // P-<n>.pd_
std::string chemin_historique(std::string_view numero);     // P-<n>.his
std::string chemin_document(std::string_view numero);      // D-<n>.xml
std::string chemin_entete_lot(std::string_view lot);        // E-<lot>.xml
std::string chemin_archive_lot(std::string_view lot);       // <lot>.zip

// A scan, document or batch header written whole (beside, synced, renamed) for its owner alone
// (0600). true when written.
bool ecrire_fichier_pj(const std::string& chemin, std::string_view contenu);

// One key of a history file; no value deletes the key.
struct ClePJ {
  const char* cle;
  std::optional<std::string> valeur;
};
// Writes the keys into section "<numero>" of the history file `historique` (created 0600 when
// missing), synced. true when written.
bool ecrire_historique(const std::string& historique, std::string_view numero,
                       std::initializer_list<ClePJ> cles);
// The same on P-<numero>.his of the attachment directory.
bool ecrire_historique_pj(std::string_view numero, std::initializer_list<ClePJ> cles);
// A key of a history file ("" when missing), cut at `taille` - 1 bytes.
std::string lire_historique(const std::string& historique, std::string_view numero,
                            const char* cle, uint32_t taille = 256);

// Times written into histories: creation AAAAMMJJHHMMSS (local); sending and waiting
// AAAAMMJJHHMM, the working day at 00:00 when `Date_du_jour` of "Paramètres" is set.
std::string horodatage_creation();
std::string horodatage_envoi();

// Appends the export line of attachment `numero` to PJ.par when `Export_PJ` is on.
void exporter_pj(std::string_view numero, char code, const char* extra);

// The settings of section "SCOR" (O/N read in either case).
struct ReglagesSCOR {
  bool automatique = false;
  bool automatique_complet = false;
  bool controle_visuel = true;
  bool adapte_version_pdf = false;
  bool teste_version_pdf = true;
  int32_t taille_max_pj_ko = 250;
  std::string type_pj;
  int32_t taille_max_lot_ko = 4096;
  int32_t formatage_lots_taille = 4096;
  bool envoyer_sans_arl = false;
  bool envoyer_sans_arl_outrepasse = false;
  std::string domaine;
  bool arl_absent = false;
  bool envoi_direct = false;
  int64_t taille_max_cdrom_ko = 716800;
};
ReglagesSCOR lire_reglages_scor();
// The mail domain of the SCOR receivers when `Domaine` is not set: a reserved name that reaches
// nobody, so that an installation names its receivers before any batch leaves.
inline constexpr char kDomaineSCORDefaut[] = "scor.invalid";

// The attachments of a batch, from its header "E-<batch>.xml" (path): for each
// Entete|Document|Lien|Identification, in order, the attachment whose number is the value's last
// "."-separated field (9 characters at most); then for each Entete|Document|LienExterne|
// Identification, the attachment named by the `PJExterne` key of the attachment whose number
// ends the value (the one that made the external link). With a dossier, only the Document
// elements whose first Lien|Adresse holds it in characters 3 to 5 ("D-<NNN>.pkcs7"). A header
// that cannot be read gives none.
std::vector<std::string> pieces_du_lot(const char* entete, std::string_view dossier = {});

}  // namespace thelvane::scor

// The system's entry points on the same model.
// "<attachment directory>/<nom>"; an empty name gives the directory followed by "/". The result
// is cut to `taille` - 1 bytes.
void RepertoirePJ_Chemin(const char* nom, char* chemin, std::size_t taille);
// The last number given (9 digits, default "000000000") into `numero` (10 bytes).
void Compteur_PJ_Lire(char* numero);
// The number in place becomes the next one: + 1, 999999999 or more wraps to 000000001.
void Compteur_PJ_Suivant(char* numero);
// Reads the counter, takes the next number into `numero` (10 bytes) and writes it back synced:
// a number is consumed even when what it was taken for fails afterwards. 0 written; 1 when the
// counter could not be written (the number is still given).
int32_t Compteur_PJ_Prendre(char* numero);

// Batch-wide operations on a batch header path (the attachments as thelvane::scor::pieces_du_lot
// visits them; an empty dossier selects every Document).
// Writes the key into every attachment's history file (no value deletes it) and replaces its
// entry in the directory's listing cache. 0.
int32_t LotPJ_EcrireCle(const char* entete, const char* cle, const char* valeur);
int32_t LotPJ_EcrireCleDossier(const char* entete, const char* dossier, const char* cle,
                               const char* valeur);
// One export line per attachment into the export file of the interface directory. 0.
int32_t LotPJ_Exporter(const char* entete, const char* fichier, char code, const char* extra);
int32_t LotPJ_ExporterDossier(const char* entete, const char* dossier, const char* fichier,
                              char code, const char* extra);
// 1 when the `Réémission` key (default "N", upper-cased) of any attachment begins with 'O'.
int32_t LotPJ_DejaReemis(const char* entete);
// Dissolves a batch: each scan link's "P-<n>.pd_" takes back the name "P-<n>.pdf"; an external
// link's "P-<n>.pd_" is first made empty when missing. Then each attachment's invoice (its
// `Facture` key) is loaded from its image "File<invoice>.inf" of the invoice directory into the
// secondary invoice workspace, its document "D-<n>.xml" written again from it, and the main
// workspace selected again. 0.
int32_t LotPJ_Restaurer(const char* entete);
// The document writer the dissolution calls (the SCANORDO document of an attachment from the
// current invoice workspace), installed by the documents' owner; until then the dissolution
// names it as not available and writes no document. Answers the writer in place before.
using EcrivainDocumentPJ = int32_t (*)(const char* numero);
EcrivainDocumentPJ LotPJ_DefinirEcrivainDocument(EcrivainDocumentPJ ecrivain);
