#pragma once
// The invoice data file "<invoice folder>/File<n>.kob": beside each invoice, the data it was
// built from and what the card system returned, as blocks of groups (zone wire format):
//
//   block  = start marker group, the block's groups, end marker group
//   marker = group 0 with one field, the marker text (Windows-1252)
//            "«««OB"  ... "OB»»»"    the patient card's head groups and the selected beneficiary
//            "«««KOB" ... "KOB»»»"   the billing-services framework's output for the invoice
//            "«««ZUV" ... "ZUV»»»"   the complementary tariff request and answer
//            "«««RSP" ... "RSP»»»"   the returns received for the invoice
//   e.g. "«««OB" is the 9 bytes 00 00 06 05 AB AB AB 4F 42
//
// Blocks are only appended. Files written before markers existed hold the card groups followed
// by the invoice groups with no marker at all. The workstation always saves the file scrambled
// (fichiers_memoire.h: a 16-byte header with the plain length in octal) and reads either form.
// While a new invoice with the same number is formed, the previous file is kept as
// "File<n>.kob.bak" so that a failed forming can put it back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The patient-card block: a new data file with the card's head groups (from the first group 101
// up to the first group 104 of the rights zone) and the block of beneficiary [Bénéficiaire]
// Rang (its group 104 up to the next one, or to the end). An older file of the same number
// becomes the backup. 1 when every byte was written; 0 otherwise, and when the invoice folder
// does not exist or the invoice has no number.
int32_t FichierDonnees_EcrireBlocCarte(int64_t fenetre, const uint8_t* facture, uint64_t longueur,
                                       const uint8_t* droits, uint64_t longueur_droits);
// Appends the card-system output block (the output zone as received) to the data file of the
// current invoice (ZoneFacture). 1 when every byte was written, 0 when the folder or the file is
// missing or the write failed.
int32_t FichierDonnees_EcrireBlocKOB(int64_t fenetre, const uint8_t* sortie, uint64_t longueur);
// Appends the complementary tariff block (the request zone, then the answer zone, each as its
// raw bytes) to the data file named by the request's invoice number. The block holds card data:
// the file is saved plain only in the card-system test mode (ModeDebugTest), else scrambled, and
// stays readable by its owner alone. 1 when both zones were written whole; 0 when the invoice
// folder or the file is missing, or a write fell short.
int32_t FichierDonnees_EcrireBlocZUV(const uint8_t* requete, uint64_t longueur_requete,
                                     const uint8_t* reponse, uint64_t longueur_reponse);
// Puts the backup of the invoice's data file back in its place, and the summary Facture.par as
// it was before the invoice (Facture_RendreResume); 1 when there was a backup, else 0.
int32_t FichierDonnees_Restaurer(int64_t fenetre, int64_t ignore, const uint8_t* facture,
                                 uint64_t longueur);
// Writes the marker group holding `marqueur` (Windows-1252) at the memory file's position; the
// bytes written (0 when the memory file could not take them).
int64_t FichierDonnees_EcrireMarqueur(int32_t memfichier, std::string_view marqueur);

// The 64 lower-case hexadecimal characters of a 32-byte SHA-256 digest, in one static buffer
// that the next call overwrites.
const char* Empreinte_EnHexa(const uint8_t* empreinte);

// The data file's path for the invoice zone: "<invoice folder>/File<n on 9 digits>.kob"; empty
// when the zone has no number of digits only.
std::string FichierDonnees_Chemin(const uint8_t* facture, uint64_t longueur);

// One block read back from a data file's content.
struct BlocDonnees {
  std::string nom;         // "OB", "KOB"...; empty for groups that stand outside any marker
  uint64_t debut = 0;      // offset of the block's first group (behind its start marker)
  uint64_t longueur = 0;   // bytes of its groups (markers excluded)
  bool complet = false;    // its end marker was found
};
// Reads the content's blocks in order. The walk stops at the first group that runs past the
// content (or is otherwise malformed): `*lu` (when given) receives the offset reached, which
// is the content's size for a whole file. Groups outside a block come as unnamed blocks; a block
// whose end marker is missing comes last, not complete.
std::vector<BlocDonnees> FichierDonnees_LireBlocs(const uint8_t* contenu, uint64_t taille,
                                                  uint64_t* lu = nullptr);
// The plain content of a data file on disk (scrambled or plain); false when it cannot be read.
bool FichierDonnees_Charger(const std::string& chemin, std::string& contenu);

// Installs the three data-file writers in the invoice commands' services.
void FichierDonnees_Installer();
