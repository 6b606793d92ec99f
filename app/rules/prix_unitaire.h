#pragma once
// The pricing of each act line of the invoice being built (ZoneFacture): its base rate at act
// entry, and at closing its unit price, surcharge, total and reimbursement base.
//
// Act line fields by role (zone_facture::RoleDetail): code, coefficient (hundredths), quantity,
// fee, expense qualifier, surcharge code (1610 only: first character U, N or F) read; unit
// price, base and base rate written. The total goes to field 10 of the act's group 1600 (the one
// named by the act line's field 1), the base (for 1620 and 1630 the value before the fee cap)
// to field 2 of the first group 2020 at or after the act line. Money in hundredths of a euro,
// rates in whole percent, dates AAAAMMJJ.
//
// Tables (tables directory):
//   Table4b   key act code | 1 specialities ('-' between) | 2 rate, every régime but 10 |
//             3 rate for régime 10 (a rate may end with blanks and "%")
//   Table4    key act code | 9 rate, every régime but 10 | 10 rate for régime 10 |
//             12-13 validity "JJ/MM/AA" (an empty bound matches every date)
//   Ghs       key GHS number on 4 digits | 1 unit price | 2-3 validity
//   TableB1b  key act code | 1 first character '1': a dental act of speciality 18 priced at the
//             invoice's latest act date
// Overrides ([PU] a unit price in euros, [Taux_base] a rate; key the act code): the main
// profile, then the act flux file, which wins. [Taux_base] and the base not capped by the fee
// apply only under the built-in option 26.
//
// CCAM acts take their price from the act-coding rule "C-Pu" and their base from "C-Base".
// The tariff tables and the tariff-known flag are tarifs_conventionnels.h's.
//
// Everything runs on the worker thread.
#include <cstdint>

// The percentage forms of the night and the Sunday or public-holiday surcharges of an act of
// coefficient `coefficient` (hundredths) and unit price `prix`, given the table surcharge `s`.
int64_t Majoration_NuitPourcentage(int64_t s, int64_t coefficient, int64_t prix);
int64_t Majoration_FeriePourcentage(int64_t s, int64_t coefficient, int64_t prix);

// The date of the act line (its first 8 characters as a number; 0 when they are not one).
uint32_t Acte_LireDate(int32_t groupe, int32_t occurrence);
// The date at which the act line is priced: its own date, or for the practitioner specialities
// 19 and 36 (and 18 when TableB1b marks the code) the latest act date of the invoice.
uint32_t Acte_DateTarif(int32_t groupe, int32_t occurrence);

// The base rate of the act line, traced into `fenetre`; raises the line's rate field to it
// when it is greater. The rate.
int16_t Acte_TauxBase(int64_t fenetre, int32_t groupe, int32_t occurrence);
// Raises the act line's rate to 100 under maternity, work accident or free medical care: 0 done,
// 1 stop (no such nature, or the exoneration decision refused the invoice).
int16_t Acte_TauxCentPourCent(int32_t groupe, int32_t occurrence);

// Prices occurrence n of group 1610 (unit price, surcharge, total, base). 0. A CCAM act that
// neither the act-coding rules, the CCAMbis table nor a [PU] value prices (its expense not
// qualified "N", whose fee stands for its price) is noted, and priced on as before.
int32_t Acte_CalculerPrixUnitaire(int64_t fenetre, int32_t occurrence);
// The noted CCAM acts still in `zone` (the occurrence of group 1610 holding the same CCAM code),
// each reported as an error naming its code, activity and phase ("Tarif non connu"); the notes
// are then dropped. 1 when one was reported: the invoice must not be made.
int32_t Actes_SignalerSansPrix(int64_t fenetre, const uint8_t* zone, uint64_t utilise);
// Prices a travel (1620) or kilometre (1630) allowance line. 0.
int32_t Indemnite_CalculerPrixUnitaire(int64_t fenetre, int32_t groupe, int32_t occurrence);

// What the pricing asks of other subsystems. Until their owners install them each names itself
// in the analysis trace: a class test answers "no", a rule changes nothing, the exoneration
// decision refuses.
struct ServicesPrixUnitaire {
  // Act-code classes: an LPP product, a GHS stay (Tablgh), a code priced at its fee (Tabcodtr).
  int32_t (*EstCodeProduitLPP)(const char* code, uint64_t longueur) = nullptr;
  int32_t (*EstCodeTablgh)(const char* code, uint64_t longueur) = nullptr;
  int32_t (*EstCodeTabcodtr)(const char* code, uint64_t longueur) = nullptr;
  // 1 when the act's block holds an LPP detail group.
  int32_t (*Acte_EstLPP)(int32_t groupe, int32_t occurrence) = nullptr;
  // The act-coding rule "C-Base" on a CCAM act line of the zone; the change of the used length.
  int64_t (*AppliquerRegleCBase)(int32_t groupe, int32_t occurrence, uint8_t* zone,
                                 uint64_t capacite, uint64_t utilise) = nullptr;
  // The care-pathway surcharge of an act line.
  int32_t (*Acte_AppliquerMTM)(int32_t groupe, int32_t occurrence) = nullptr;
  // The exoneration decision for the act line (no window; the values 0, 0, the work-accident
  // indicator, 32, "" and 0): non-zero when the invoice cannot be closed (reported).
  int32_t (*DeterminerExoneration)(int64_t fenetre, int32_t groupe, int32_t occurrence,
                                   int64_t accident_travail) = nullptr;
};
// Installs `s` (a null member keeps its fallback); answers the services in place before.
ServicesPrixUnitaire PrixUnitaire_DefinirServices(const ServicesPrixUnitaire& s);
// The services as the application installs them: the act-code classes, the LPP details, "C-Base"
// and the care-pathway surcharge (the exoneration decision left on its fallback).
ServicesPrixUnitaire PrixUnitaire_ServicesApplication();

// Installs the pricing into closing (price, flag, allowance) and act entry (base rate), and
// the services above that are built.
void PrixUnitaire_Installer();
