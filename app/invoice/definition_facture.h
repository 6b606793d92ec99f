#pragma once
// The invoice definition: the opening of the act-entry command. It checks that the practitioner,
// the securing mode and the numbering allow an invoice, allocates the 64 KB invoice zone
// (ZoneFacture) and writes its definition groups (zone_facture_format.h) from the practitioner
// card, the patient card and the invoice data of the flux file, refusing the invoice with a
// message at the first check that fails.
//
// The flux file: with bit 0x10 of Mode_KOB (a host program sent act data), Actes.par, else
// OBActes.par, of the interface directory ([Paramètres] FluxXML "O": Actes.xml and OBActes.xml
// converted into them first, each converted XML deleted); otherwise, or when neither exists, the
// main profile (bits 0x10 and 0x40 then cleared). The later steps of the invoice read the same
// file.
//
// The invoice trace: [Terminal] Trace names a daily file of the application folder,
// "<name>_AAAAMMJJ.<ext>", one line per invoice, columns each followed by ";". It names the
// insured from level 3 and the practitioner and the beneficiary from level 4, so it is created
// 0600.
//
// The dossier of the host program ([Prestation] Dossier) goes into ListDoss.ind and its
// duplicate checks: one holding CR, LF, NUL or "," would forge a record there, so it refuses the
// invoice. An invoice number imposed by the flux ([Facture] Numero) is always refused.
#include <cstdint>

#include "zone_groupes.h"

// What the definition asks of the parameters dialog, the supporting document, the prescriber
// recording and the general rules. Until their owners install them each fails visibly (named in
// the analysis trace) and answers the refusal.
struct ServicesDefinitionFacture {
  // The invoice parameters dialog: may change the accident indicator, the complementary billing
  // choice, the tiers-payant letters (AMO, AMC, terminator), the rights flags (1100.2) and the
  // acts-in-series indicator; 0 when abandoned.
  int32_t (*Facture_DefinirParametres)(int64_t fenetre, int32_t* accident, int32_t* complementaire,
                                       char* tiers_payant, int32_t* drapeaux, int32_t* serie,
                                       const char* flux) = nullptr;
  // Group 1420 from the supporting-document dialog or the flux; 0 when not entered.
  int32_t (*Facture_SaisirPieceJustificative)(int64_t fenetre, const char* flux) = nullptr;
  // The prescriber groups from [Prescription] of the flux; 0 when refused.
  int32_t (*Facture_AjouterPrescripteur)(int64_t fenetre, const char* flux) = nullptr;
  // The general invoice rules on the zone; 0 after reporting a refusal.
  int32_t (*Regles_Generales)(int64_t fenetre, const uint8_t* zone, uint64_t utilise,
                              const char* profil) = nullptr;
  // Asks whether to force a refused tariff rule; 1 when forced.
  int32_t (*DemanderForcageRegle)(int64_t fenetre, const char* texte, uint16_t code,
                                  int32_t drapeaux, uint64_t mode) = nullptr;
  // The act-coding rule "C-Base" on a stand-alone request built from the flux; its result does
  // not stop the definition.
  int32_t (*AppliquerRegleCBaseAutonome)(const uint8_t* zone, uint64_t utilise,
                                         const char* flux) = nullptr;
};

// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesDefinitionFacture DefinitionFacture_DefinirServices(const ServicesDefinitionFacture& s);

// Opens a new invoice. 0 defined; 1 refused (the message shown); any other value the status of
// the failed zone allocation.
int32_t Facture_Definir(int64_t fenetre, int32_t cas, const char* profil, const ZoneGroupes& ps,
                        const ZoneGroupes& patient, const ZoneGroupes& droits);

// 1 when group 1110 holds fields 1 and 5 with the same text (a recycled invoice), else 0.
int32_t Facture_EstRecyclee(const uint8_t* zone, uint64_t utilise);

// The flux file the last definition chose (the main profile before any).
const char* Facture_FichierFlux();
// Mode_KOB as the last definition left it, for act entry.
uint64_t Facture_ModeDefinition();

// Installs Facture_Definir into the invoice commands, and the payment dialog, the
// supporting-document entry and the prescriber recording into the definition.
void DefinitionFacture_Installer();
