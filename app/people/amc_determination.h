#pragma once
// The complementary insurer (AMC) that an invoice bills: whether a complementary part can be
// billed for the beneficiary, to which organism, under which management case (ordinary insurer,
// C2S managed by an insurer or by the AMO, ACS contracts, coordinated third party payment) and
// with which routing data. The decision is written into the invoice zone:
//
//   1321 (13)  1 contract type or case code ("89" C2S by an insurer, "01" C2S by the AMO, "91",
//              "92", "93" ACS contracts A, B, C, "99" OCT), 2 organism number (AMC number,
//              mutual number, or "         M"), 3 member (8, blank-filled), 4 care agreement or
//              OCT zone (16), 5 four letters: support kind, agreement letter, 'T'/'H', '1',
//              6 convention data of the support, 7 "99", 8 routing, 9 domain, 10 treatment
//              indicator, 11 host, 12 insured's AMC identifier (15), 13 "TESTAOB" in eOB mode
//   1330 (3)   1 organism the DRE is addressed to, 2 convention data: "01", speciality (2),
//              convention code (1), convention type (2), criterion (9), three blanks, 'A' when
//              the @DRE directory answered else 'C'
//   1100       2 the rights flags (C2S, classic ACS management), 9 "D" expired support,
//              10 "1" cancellation DRE allowed
//
// Its sources: the beneficiary's block of the rights zone (107 to 115, rewritten in some cases:
// converted C2S support, routing codes and indicator taken from a convention), the act settings
// ("Actes.par", else "OBActes.par" of the interface folder, else the main profile), the
// practitioner ([PS], 1120, the practitioner card's situation), the @DRE directory and the
// practitioner's three tables: correspondence (mutual number -> AMC number), groupings (AMC
// organism -> signatory organisms) and conventions (one row per convention: signatory, label,
// grouped, type, criterion, 'T'/'H', AMC organism, -, ZUV off, ZUV routing, attestation used,
// cancellation DRE, -, payment operator, routing, host, domain). Their names are
// "[<id>_]Convention[_<speciality>][_<family>]" and the same for "Regroup" and "Correspond": the
// practitioner's identifier is the bare one the admission copies the tables for (empty, hence
// no prefix, when it could not name a file), and each suffix is kept only when that table
// exists.
//
// Both zones are edited on copies: an edit that would not fit a zone's capacity refuses the
// determination and leaves both zones as they were. A refusal met on the way keeps what was
// written before it, as the invoice definition expects (it abandons the invoice on 0).
#include <cstdint>

// The @DRE complementary-insurer directory of the teleservices. `rechercher` asks it for the
// selected beneficiary's insurer and, on an answer with an address, writes section `DRE` of the
// main profile (`Adressage`, `Operateur`, `Routage`, `Hote`, `Domaine`, `Aiguillage`,
// `Type_convention`, `Critere_secondaire`); `terminer` ends the exchange; `erreur` is 1 when the
// last answer asked the user to refine the search. Until the teleservices install them, each
// names itself "non disponible" in the analysis trace and the directory gives no address.
struct ServicesAnnuaireAMC {
  int32_t (*rechercher)(int64_t fenetre) = nullptr;
  void (*terminer)(int64_t fenetre) = nullptr;
  int32_t (*erreur)() = nullptr;
};
// Installs the services (a null member keeps its fallback); answers those in place before.
ServicesAnnuaireAMC AnnuaireAMC_DefinirServices(const ServicesAnnuaireAMC& services);

// The complementary tariff engines are in use for the invoice: 1 from each determination on,
// 0 when the chosen convention disables them.
extern int32_t ZUV_Actives;

// The OCT type: 0 unless [Fichiers] `OCT` of the main profile reads 'O'; then [Fichiers]
// `Type_OCT`: 'C' 6, 'E' 4, 'U' 2, anything else 1.
int32_t TypeOCT();

// Determines the complementary part of the invoice being built (ZoneFacture, which must hold
// groups 1321, 1330 and 1450) for beneficiary `rang` of the rights zone (ZoneDroitsPatient).
// `tp_amc` 'O' asks third party payment of the complementary part; `drapeaux` are the invoice's
// rights flags (1100.2; 0x1 C2S, 0x4 victim of an attack). The account of the reasoning goes to
// the text window. 1 the part is defined and written; 0 refused (reported through
// KOB_Err_Message) or stopped.
int32_t DeterminerAMC(int64_t contexte, int32_t rang, char tp_amc, uint64_t drapeaux);
