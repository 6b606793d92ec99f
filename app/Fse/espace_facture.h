#pragma once
// The invoice workspaces and their image file "File<id>.inf".
//
// A workspace is the readable copy of one invoice: six fixed records (practitioner, beneficiary,
// insured person with the AMO, invoice head with one '+'-separated list per act-line attribute,
// treating physician, totals). Two live side by side for the whole run: the main one (the
// invoice being built) and the secondary one (a stored invoice read back for a listing or a
// print, so that the invoice being built is never disturbed). One of them is current; every
// image operation reads or writes the current one.
//
// Image layout, version "1.54.00" (the only one written; 34 226 bytes plain):
//
//   offset  size  content
//        0     8  "1.54.00" and a NUL (readers compare the first seven bytes)
//        8   ...  every field of the records in record order (ps, benef, assu, fse, mt, hon),
//                 each at its full width: a text with all its bytes, a state as 4 bytes
//                 little-endian
//
// As stored, the whole stream goes through the program's data scrambler (16-byte blocks
// numbered from 0, the last one zero-padded): 34 240 bytes. A plain stream (first three bytes
// "1.5") is read as it is. Nine older versions are read (smaller lists, fields missing or in
// another order); what a version does not store is emptied.
//
// Safety: the identifier that names the file must make a bare name; a stream shorter than its
// version's layout, or of an unknown version, is refused and leaves the workspace being filled
// empty, so that no listing shows the previous invoice's data as this one's. Every text field of
// more than one byte keeps a terminator within its width (a one-byte field holds one letter).
// The image is written through a temporary file beside it, synced and renamed (0600: it holds
// personal data); a write that fails answers 0.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Record states (`etat`): 0 empty, 1 valid (built or read from the cards since start-up),
// 2 restored from an image.
inline constexpr int32_t kEtatVide = 0;
inline constexpr int32_t kEtatValide = 1;
inline constexpr int32_t kEtatRestaure = 2;

struct ZoneFacturePS {
  int32_t etat = 0;
  char nom[32] = {};
  char prenom[32] = {};
  char civilite[24] = {};
  char num[16] = {};
  char specialite[128] = {};
  char codeConv[64] = {};
  char codeZoneTarif[16] = {};
  char codeZoneIK[32] = {};
};

struct ZoneFactureBeneficiaire {
  int32_t etat = 0;
  char nom[32] = {};
  char prenom[32] = {};
  char adresse[160] = {};
  char qualite[64] = {};
  char num[16] = {};
  char NIR_indiv[16] = {};
  char date_naissance[32] = {};
  char droits[2] = {};
  char ald[1] = {};
  char situation[5] = {};
  char situation_AMO[128] = {};
  char mutuelle[64] = {};
  char adherent[32] = {};
  char idAMC[32] = {};
  char adressage[64] = {};
  char garanties[16] = {};
  char formules[64] = {};
};

struct ZoneFactureAssure {
  int32_t etat = 0;
  char nom[32] = {};
  char prenom[32] = {};
  char qualite[64] = {};
  char num[16] = {};
  char date_naissance[32] = {};
  char droits[2] = {};
  char regime[32] = {};
  char caisse[16] = {};
  char centre[16] = {};
  char organisme[64] = {};
};

struct ZoneFactureFse {
  int32_t etat = 0;
  int32_t etat_impression = 0;
  char doss_num[16] = {};
  char fact_num[10] = {};
  char fact_date[9] = {};
  char presc_date[11] = {};
  char presc_num[10] = {};
  char presc_spe[3] = {};
  char code_TP_O[1] = {};
  char code_TP_C[1] = {};
  char code_assurance[1] = {};
  char acc_date[9] = {};
  char num[1400] = {};
  char dates[4000] = {};
  char actes[4000] = {};
  char codes[8000] = {};
  char type_num[1] = {};
  char num_dent[1600] = {};
  char rmo[1200] = {};
  char ald[800] = {};
  char qualif_d[1200] = {};
  char renouvt[1600] = {};
  char psexec_num[4000] = {};
  char hono[2000] = {};
  char taux[1600] = {};
  char exo[1200] = {};
};

struct ZoneFactureMedecinTraitant {
  char top_MT[1] = {};
  char code_PdS[3] = {};
  char nom[32] = {};
  char prenom[32] = {};
};

struct ZoneFactureHonoraires {
  char montant[16] = {};
  char remb_AMO[16] = {};
  char paye_assu[16] = {};
};

struct ZonesFacture {
  ZoneFacturePS ps;
  ZoneFactureBeneficiaire benef;
  ZoneFactureAssure assu;
  ZoneFactureFse fse;
  ZoneFactureMedecinTraitant mt;
  ZoneFactureHonoraires hon;
};

// The length of a plain 1.54.00 image and of the stored (scrambled) one.
inline constexpr std::size_t kTailleImageInf = 34226;
inline constexpr std::size_t kTailleImageInfBrouillee = 34240;

// The current workspace (main at start-up).
ZonesFacture& ZonesFacture_Courantes();
ZonesFacture& ZonesFacture_Principales();
ZonesFacture& ZonesFacture_Secondaires();
void ZonesFacture_SelectionnerPrincipales();
void ZonesFacture_SelectionnerSecondaires();
// Every field of the workspace emptied, its states 0.
void ZonesFacture_Vider(ZonesFacture& z);

// Copies a text into a field of `N` bytes, cut to N − 1 bytes (1 for a one-byte field) and
// zero-filled.
void ZonesFacture_Definir(char* champ, std::size_t taille, std::string_view texte);
template <std::size_t N>
void ZonesFacture_Definir(char (&champ)[N], std::string_view texte) {
  ZonesFacture_Definir(champ, N, texte);
}
// The text of a field (up to its terminator or its width).
template <std::size_t N>
std::string_view ZonesFacture_Texte(const char (&champ)[N]) {
  std::size_t n = 0;
  while (n < N && champ[n] != '\0') ++n;
  return std::string_view(champ, n);
}

// Appends the version text and the fields of the current workspace to the memory file; 1.
int32_t FichierInf_Serialiser(int32_t memfichier);
// The plain 1.54.00 stream of the current workspace.
std::string FichierInf_Flux();
// Fills the current workspace from a plain stream: 1 for a known version stored whole. An
// unknown version or a stream shorter than its layout answers 0 and leaves the workspace empty.
int32_t FichierInf_DecoderOctets(const void* octets, std::size_t taille);
// The same from a memory file positioned at the start of a plain stream.
int32_t FichierInf_Decoder(int32_t memfichier);
// Writes the current workspace to "<dossier>/File<fact_num>.inf" (scrambled, 0600); 1 when
// written, 0 when the folder does not exist, the name is not a bare name or the write failed.
int32_t FichierInf_Ecrire(const char* dossier);
// Fills the current workspace from "<dossier>/File<id>.inf", taken from the folder's day
// archives when it is not there (and removed again after the read); 1 when read and decoded.
int32_t FichierInf_Lire(const char* dossier, const char* id);

// What the portable reader terminal's unload does with the workspaces for an FSE of the
// terminal: the secondary workspace cleared and given the invoice id, its date and the main
// workspace's practitioner; then written beside the invoice.
void EspaceFacture_PreparerSecondaire(int64_t fenetre, const char* id, const char* date);
int32_t EspaceFacture_EcrireSecondaire(const char* dossier);
// The main workspace's invoice: 1 when valid; its number.
int32_t EspaceFacture_Valide();
void EspaceFacture_Numero(char* numero, std::size_t taille);
