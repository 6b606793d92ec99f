#pragma once
// The two XML documents of the inter-regime SCOR exchange that the workstation writes: the
// SCANORDO document of one attachment ("D-<n>.xml" of the attachment directory), which describes
// the invoice the scan belongs to, and the ENTSCANORDO header of an attachment batch
// ("E-<batch>.xml"), which lists the batch's dossiers and links each to its encrypted documents.
//
// Byte form, shared by both (the receivers compare it as it stands):
//   - ISO-8859-1 text (the application's Windows-1252 bytes as they are), written in one piece;
//   - every line ends with CR LF except the last one, which has no line end; no indentation;
//   - elements in one fixed order; attributes in one fixed order, each name="value", separated
//     by one blank, the last followed by ">";
//   - values taken from the invoice, the profile or the tables are escaped: '&' "&amp;",
//     '<' "&lt;", '>' "&gt;" (and '"' "&quot;" in an attribute), so that a structure named
//     "A & B" still gives a well-formed document and the receiver reads "A & B" back.
//
// SCANORDO:
//   <?xml version="1.0" encoding="ISO-8859-1"?>
//   <SCANORDO Nature="SCANORDO" Version="02.03" xmlns=".." xmlns:xsi=".." xsi:schemaLocation="..">
//   <Identifiant>n</Identifiant> <Temps>AAAA-MM-JJThh:mm:ss</Temps>
//   <Facture> Identifiant Renouvellement MtTotal MtCaisse MtComplementaire
//     <Beneficiaire> [<NIR>..</NIR>]<NIRAssure>..</NIRAssure> DateNai RangNai </Beneficiaire>
//     <Organisme><Identite>..</Identite></Organisme>
//   </Facture>
//   </SCANORDO>                                   (no line end)
//
// ENTSCANORDO header: the opening part (Entete attributes, Identification, Temps, Fonction 9,
// NbrDoc 0, InfoIDXLOT/InfoNBLOT 01, InfoModeEnvoi, Emetteur, Recepteur, Trace), then per dossier
// a Document with its Mindex and Lien to "D-NNN.pkcs7", the scan links (Lien to
// "P-NNN-MMM.pkcs7"), external links and paper attachments (LienExterne), "</Document>", and
// "</Entete>" without line end. A scan link added after a LienExterne goes before the last
// LienExterne, so that every Lien of a dossier precedes its LienExterne elements.
#include <cstdint>
#include <string>
#include <string_view>

// Namespaces of the two schemas and of XML Schema instances.
inline constexpr char kNamespaceScanordo[] = "http://www.sesam-vitale.fr/scor/SCANORDO";
inline constexpr char kNamespaceEntscanordo[] = "http://www.sesam-vitale.fr/scor/ENTSCANORDO";
inline constexpr char kNamespaceXsi[] = "http://www.w3.org/2001/XMLSchema-instance";

// The SCANORDO document of attachment `numero` from the current invoice workspace (invoice,
// beneficiary, insured person, amounts) and the invoice index "File<invoice>.hif" of the invoice
// directory (key `Organisme` of section "Assurance"); the time is the clock's, local. Returns
// the text as written.
std::string SCANORDO_Texte(const char* numero);
// Writes that text as "D-<numero>.xml" of the attachment directory in place of an existing one
// (0600: it names a patient); a file that cannot be written is skipped. Always 0.
int32_t SCANORDO_Ecrire(const char* numero);

// The receiving fund's mail address: "<scheme>.<x>@<scheme>.<domain>", <x> the fund code for
// scheme "01", else `Region` of section "PS"; <domain> key `Domaine` of section "SCOR".
std::string LotPJ_AdresseDestinataire(std::string_view regime, std::string_view caisse);

// What the opening of a batch names.
struct EnteteLotPJ {
  std::string texte;           // the header text built so far
  std::string nom_entete;      // "E-<batch>.xml"
  std::string nom_archive;     // "<batch>.zip"
  std::string chemin_archive;  // the archive in the attachment directory
  std::string lot;             // "<PS number>-ENTSCANORDO-<run time><counter on 5 digits>"
};

// Opens a batch header: names the batch (the run time, AAAAMMJJHHMMSS, is taken when counter 1
// opens and kept for the later batches of the run), removes an existing archive of that name and
// writes the opening part. `date_lot` is the FSE batch date "JJ/MM/AAAA". Journal
// "Entete_Lot_Open".
EnteteLotPJ LotPJ_OuvrirEntete(int32_t compteur, std::string_view regime, std::string_view caisse,
                               std::string_view date_lot, std::string_view lot_fse,
                               int32_t info_type, int32_t nombre_factures);
// A dossier's Document, Mindex and link to its encrypted SCANORDO document; the time and the
// invoice number are read from the dossier's document `chemin_document`. Journal
// "Entete_Lot_Document_Open".
void LotPJ_AjouterDossier(std::string& entete, std::string_view dossier,
                          const char* chemin_document);
// A scan link (before the last LienExterne when the header ends with one). Journal
// "Entete_Lot_Document_Add".
void LotPJ_AjouterDocument(std::string& entete, std::string_view dossier, std::string_view rang,
                           std::string_view type, std::string_view identification);
// An external link; mode 'P' sends it on paper. Journal "Entete_Lot_DocumentExterne_Add".
void LotPJ_AjouterLienExterne(std::string& entete, std::string_view type,
                              std::string_view identification, char mode);
// A paper attachment. Journal "Entete_Lot_DocumentPapier_Add".
void LotPJ_AjouterPapier(std::string& entete, std::string_view type);
// The end of a dossier.
void LotPJ_FermerDossier(std::string& entete);
// Closes the header ("</Entete>", no line end) and writes it as `chemin` (0600). 1 when written.
int32_t LotPJ_FermerEntete(std::string& entete, const std::string& chemin);

// FOR TESTS ONLY: forgets the run time, so that the next opening takes it again.
void LotPJ_ReinitialiserPourTests();
