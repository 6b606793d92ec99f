// The professional's signature of an invoice with the CPS card (KOB_SignerFactureCPS, see
// signature_facture_cps.h). The call's working data live on the caller's stack for the call; the
// working copies of the input zone and of the parts, the fleet-tracking records and the output
// come from the common allocator and are all released before the call returns, but the output on
// success.
#include "signature_facture_cps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "api_mgc.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "etape_signature.h"
#include "gestion_cartes.h"
#include "initialisation_kob.h"
#include "lecteur_parc.h"
#include "lecteurs_mgc.h"
#include "liste_clefs.h"
#include "masquage_factures.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_orbile.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

// Signs one or both parts of an invoice (FSE, DRE) with the professional's card and returns them
// in a new zone. The input is copied and checked, the card is read against each part, then each
// part is marked, masked, signed, followed by its CMS and certificate records, and unmasked.
// Fleet-tracking records are added to the FSE next, before the stamp is computed, so the stamp
// covers them. All steps share one SFC_DATA, and most of them run through usSurFseEtOuDre, which
// applies a callback to the parts present. A status other than KOB_OK stops the steps that follow,
// and memory is released at one place at the end.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM = "KOB_SignerFactureCPS";
// Offsets of the securing letter in field 1 of the group; they depend on the kind of part.
constexpr uint64_t POS_MODE_SECUR_FSE = 18;
constexpr uint64_t POS_MODE_SECUR_DRE = 40;
// These three marks are offsets inside the part's type-5 record, not inside the part. The
// encryption mark covers two bytes, 125 and 126.
constexpr uint64_t POS_MARQUE_PS = 123;
constexpr uint64_t POS_MARQUE_ASSURE = 124;
constexpr uint64_t POS_MARQUE_CHIFFREMENT = 125;
constexpr uint64_t POS_NUM_SERIE_ASSURE = 104;
constexpr uint64_t POS_INFOS_CARTE = 120;
// Offset in the part's first record; a blank there means that the identifier is the 8 bytes at
// offset 1, anything else sends the reader to the first "4S" record.
constexpr uint64_t POS_INDICATEUR_ID_PS = 94;
constexpr uint64_t POS_ID_PS_PREMIER = 1;
constexpr uint64_t LG_ID_PS_PREMIER = 8;
constexpr uint64_t POS_ID_PS_4S = 55;
constexpr uint64_t LG_ID_PS_4S = 9;
constexpr uint8_t MARQUE_SIGNEE = 0x7E;
constexpr uint8_t MODE_ACCES_PCSC = 1;
constexpr uint8_t MODE_ACCES_PCSC_TRELM = 2;
// Reported when the working copy of a part cannot be allocated; other allocations of this file
// report KOB_ERR_MEMOIRE.
constexpr Statut ERR_ALLOCATION_PARTIE = 0x0002;
constexpr std::size_t LG_DESCRIPTION = 64;

struct SFC_DATA;

// One part's signature work.
struct SgnFact {
  // Back pointer to the call's data, since the callbacks receive just the part's own record.
  SFC_DATA* ptd = nullptr;
  // Points into the owner's tEntree and is not released through this record.
  KOB_FACT* pFact = nullptr;
  char cModeSecur = 0;             // '1', '3' or '5'
  // Replaced by a longer block when records are appended, so no pointer into it may be kept across
  // the signature or the fleet-tracking step.
  uint8_t* pucFacture = nullptr;   // working copy of the part (common allocator)
  uint64_t ulLgFacture = 0;
  uint8_t ucIdSignature = 0;       // 1 FSE, 2 DRE
  char cTypeFlux = 0;
  uint8_t aucHmac[LG_HMAC] = {};
  uint32_t ulLgHmac = 0;
  // A position in the input block, valid only while tEntree holds that block; the output is built
  // before it is released.
  PositionZData tPosChamp4{};
  uint64_t ulLgChamp4 = 0;
};

// The call's working data. The FSE_DRE records point into themselves: the data never move.
struct SFC_DATA {
  char pcNomRessourcePS[LG_NOM_RESSOURCE + 1] = {};
  char pcNomRessourceLecteur[LG_NOM_RESSOURCE + 1] = {};
  char pcCodePorteur[LG_CODE_PORTEUR_FACTURE + 1] = {};
  uint8_t ucNumeroSituation = 0;
  carte::InfosLecteur tInfosLecteur{};
  uint8_t aucIdentiteEtendue[LG_IDENTITE_ETENDUE] = {};
  // Set to 0xFF before the card is read, so that an unread number is not taken for zeros.
  uint8_t aucNumSerieCPS[5] = {};
  FSE_DRE tEntree{};
  char cTypeCPS = 0;
  SgnFact tSgnFSE{};
  SgnFact tSgnDRE{};
  FSE_DRE tSortie{};
  InfoLecteurPCSC tLecteurParc{};
  uint8_t* pucArticle = nullptr;
  uint64_t ulLgArticle = 0;
  uint8_t* pucTypesAB = nullptr;
  uint32_t ulLgTypesAB = 0;

  // Copying is forbidden because a copy's records would still point into the original.
  SFC_DATA() = default;
  SFC_DATA(const SFC_DATA&) = delete;
  SFC_DATA& operator=(const SFC_DATA&) = delete;
};

using Etape = EtapeSignature;

// The part's first byte: the start of the block plus the position of field 2.
const uint8_t* debut_partie(const KOB_FACT* f) { return *f->ptZData->TZData + f->tPosChamp2.szPosDansMatrice; }
// The type-5 record's offset from the part's start (found by the part control).
uint64_t offset_type5(const KOB_FACT* f) { return f->ulMot1; }

// Must run before any callback: it ties each signature record to its owner and to its own part of
// the input.
Statut usInit_SFC_DATA(SFC_DATA* ptd) {
  Etape e("usInit_SFC_DATA");
  if (ptd == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ptd = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  usInit_FSE_DRE(&ptd->tEntree);
  usInit_FSE_DRE(&ptd->tSortie);
  std::memset(ptd->aucNumSerieCPS, 0xFF, sizeof ptd->aucNumSerieCPS);
  ptd->tSgnFSE.ptd = ptd;
  ptd->tSgnFSE.pFact = &ptd->tEntree.tFSE;
  ptd->tSgnDRE.ptd = ptd;
  ptd->tSgnDRE.pFact = &ptd->tEntree.tDRE;
  return e.fin(KOB_OK);
}

}  // namespace

// The name is both input and output: it is replaced by the one the reader layer reports. The
// buffer must therefore hold 257 bytes, 256 characters and a terminator.
uint16_t usExtraireInfosRessource(char* pcNomRessource, uint16_t usTypeCarte, carte::InfosLecteur* pInfosLecteur,
                                  uint8_t* pucIdentiteEtendue) {
  Etape e("usExtraireInfosRessource");
  uint16_t s = 0;
  if (pcNomRessource == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pcNomRessourceLoc = NULL");
    s = KOB_ERR_ZONE;
  } else if (pInfosLecteur == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pInfosLecteur = NULL");
    s = KOB_ERR_ZONE;
  } else {
    // A non-zero start makes the plain call below run when no extended identity was asked for. The
    // same test retries without the identity when the first call failed, so a reader that cannot
    // give it is still usable.
    s = 1;
    if (usTypeCarte != carte::CARTE_ORBILE && pucIdentiteEtendue != nullptr) {
      uint16_t lg = LG_IDENTITE_ETENDUE;
      s = MGC_InfosLecteur(pcNomRessource, usTypeCarte, pInfosLecteur, pucIdentiteEtendue, &lg);
    }
    if (s != 0) s = MGC_InfosLecteur(pcNomRessource, usTypeCarte, pInfosLecteur, nullptr, nullptr);
  }
  uint8_t type = 0;
  Statut r = usConverCodeRetourMGC(s, &type);
  if (r == KOB_OK) {
    // The record's name is 256 bytes, not always terminated: at most 256 characters are taken.
    const char* nom = pInfosLecteur->nom_ressource;
    const std::size_t n = strnlen(nom, sizeof pInfosLecteur->nom_ressource);
    std::memcpy(pcNomRessource, nom, n);
    pcNomRessource[n] = 0;
    // The name has already been replaced at this point; access mode 2 is refused all the same.
    if (pInfosLecteur->mode_acces == MODE_ACCES_PCSC_TRELM) r = KOB_ERR_ACCES_LECTEUR;
  }
  return e.fin(r);
}

namespace {

// ---- Input checks ------------------------------------------------------------------------------

// The securing code of the CRL zone's letter.
Statut usSfcTraduireModeSecurDuCRL(uint8_t ucModeCrl, char* pcModeSecur) {
  switch (ucModeCrl) {
    case 'F':
      *pcModeSecur = '1';
      return KOB_OK;
    case 'S':
      *pcModeSecur = '3';
      return KOB_OK;
    case 'D':
      *pcModeSecur = '5';
      return KOB_OK;
    default:
      tracer(MODULE, NIVEAU_ERREUR, "ucModeSecurCrl inattendu = '%c' = 0x%02x", ucModeCrl, ucModeCrl);
      return KOB_ERR_ARGUMENT;
  }
}

// First pass on a part: the later checks choose their branch by the code stored here. It accepts
// the single kinds '1' and '2' only, because the offset of the letter depends on the kind.
Statut usSfcLireModeSecurisation(void* argument, void*) {
  Etape e("usSfcLireModeSecurisation");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) return e.fin(usIAControleParametreEntreeSimple(nullptr, 0));
  const KOB_FACT* f = sf->pFact;
  char description[LG_DESCRIPTION] = {};
  usDecrireTypeFactureDetails(static_cast<uint8_t>(f->cTypeFact), description, sizeof description);
  if (f->cTypeFact != '1' && f->cTypeFact != '2') {
    tracer(MODULE, NIVEAU_ERREUR, "%s", description);
    return e.fin(KOB_ERR_ZONE);
  }
  const uint64_t decalage = f->cTypeFact == '1' ? POS_MODE_SECUR_FSE : POS_MODE_SECUR_DRE;
  PositionZData p{};
  uint64_t lg = 0;
  uint8_t lettre = 0;
  Statut s = usMANGetAdresseChamp(f->usIdGroupe, 1, 1, *f->ptZData, &p, &lg);
  // A CRL zone too short to hold the letter has no securing mode.
  if (s == KOB_OK && lg <= decalage) s = KOB_ERR_ARGUMENT;
  if (s == KOB_OK) s = usMANAvanceDansZone(*f->ptZData, &p, decalage);
  if (s == KOB_OK) s = usMANExtraitDonneesZDataDansSegment(*f->ptZData, p, 1, &lettre);
  if (s == KOB_OK) s = usSfcTraduireModeSecurDuCRL(lettre, &sf->cModeSecur);
  if (s == KOB_OK)
    tracer(MODULE, NIVEAU_DEBUG, "ucModeSecurCRL '%c', ucModeSecur '%c', %s", lettre, sf->cModeSecur, description);
  else
    tracer(MODULE, NIVEAU_ERREUR, "usResultat = 0x%04x, ucModeSecurCRL '%c', ucModeSecur '%c', %s", s, lettre,
           sf->cModeSecur, description);
  return e.fin(s);
}

// Codes '1' and '5': the part must already be encrypted, shown both by a 'C' record and by a
// non-zero encryption mark, and must not bear the first signature mark yet. Encryption is tested
// first, so a part failing both tests is reported as not encrypted.
Statut usSFC_ctrlFactIn_KORUM_SansOrbile(const SgnFact* sf, const uint8_t* e5, uint8_t marque_assure,
                                         const char* description) {
  Etape e("usSFC_ctrlFactIn_KORUM_SansOrbile");
  const KOB_FACT* f = sf->pFact;
  const bool chiffree = e5[POS_MARQUE_CHIFFREMENT] != 0 || e5[POS_MARQUE_CHIFFREMENT + 1] != 0;
  PositionZData c = f->tPosChamp2;
  if (usRechercheTypeB2SansCompl(*f->ptZData, f->ulLgChamp2, 'C', &c) != KOB_OK || !chiffree) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : %s non chiffrée"_w1252.c_str(), description);
    return e.fin(KOB_ERR_FACT_NON_CHIFFREE);
  }
  if (marque_assure != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : %s déjà hachée ou signée"_w1252.c_str(), description);
    return e.fin(KOB_FACT_DEJA_SIGNEE);
  }
  return e.fin(KOB_OK);
}

// Code '3': the patient's signature must be there, shown by the mark and by a 'D' record together,
// and the professional's must not. Here the mark tested against a second signature is the one at
// 123, while the branch without a patient card tests the one at 124.
Statut usSFC_ctrlFactIn_KORUM_Orbile(const SgnFact* sf, const uint8_t* e5, uint8_t marque_assure,
                                     const char* description) {
  Etape e("usSFC_ctrlFactIn_KORUM_Orbile");
  const KOB_FACT* f = sf->pFact;
  const uint8_t marque_ps = e5[POS_MARQUE_PS];
  PositionZData d = f->tPosChamp2;
  if (marque_assure == 0 || usRechercheTypeB2SansCompl(*f->ptZData, f->ulLgChamp2, 'D', &d) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : non signée par un support assuré"_w1252.c_str());
    return e.fin(KOB_ERR_NON_SIGNEE_ASSURE);
  }
  if (marque_ps != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : %s dékà signée par un support PS"_w1252.c_str(), description);
    return e.fin(KOB_FACT_DEJA_SIGNEE);
  }
  return e.fin(KOB_OK);
}

// Needs cModeSecur from the previous pass. It finds the type-5 record, checks the marks against
// the securing code, and leaves the general integrity check for last, so a part already signed
// gets its own status.
Statut usSFC_ctrlFactIn(void* argument, void*) {
  Etape e("usSFC_ctrlFactIn");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pSgnFact = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  KOB_FACT* f = sf->pFact;
  const char* description = decrireTypeFacture(static_cast<uint8_t>(f->cTypeFact));
  tracer(MODULE, NIVEAU_DEBUG, "%s(%s)", "usSFC_ctrlFactIn", description);
  // A copy, because the search moves the position it is given and tPosChamp2 must keep pointing at
  // the start of the part.
  PositionZData pos = f->tPosChamp2;
  Statut s = usRechercheTypeB2(*f->ptZData, f->ulLgChamp2, "5 ", &pos);
  if (s != KOB_OK) return e.fin(s);
  // For instance, with the part at 40 and the record found at 680, the stored offset is 640, the
  // sixth record of 128 bytes.
  f->ulMot1 = pos.szPosDansMatrice - f->tPosChamp2.szPosDansMatrice;
  if (f->ulLgChamp2 % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "La taille de la %s n'est pas multiple de 128", description);
    return e.fin(KOB_FACT_NON_INTEGRE);
  }
  const uint8_t* e5 = debut_partie(f) + offset_type5(f);
  const uint8_t marque_assure = e5[POS_MARQUE_ASSURE];
  s = sf->cModeSecur == '3' ? usSFC_ctrlFactIn_KORUM_Orbile(sf, e5, marque_assure, description)
                            : usSFC_ctrlFactIn_KORUM_SansOrbile(sf, e5, marque_assure, description);
  if (s != KOB_OK) return e.fin(s);
  return e.fin(usEstFactIntegre(static_cast<uint8_t>(f->cTypeFact), *f->ptZData, f->tPosChamp2, f->ulLgChamp2));
}

// Field 4 is optional: when it is missing or empty the length is zero, which is no error. The
// position kept here lets the field be copied unchanged into the output.
Statut usSfcChercheHashApOB(void* argument, void*) {
  Etape e("usSfcChercheHashApOB");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) return e.fin(KOB_ERR_ZONE);
  const KOB_FACT* f = sf->pFact;
  sf->ulLgChamp4 = 0;
  if (usMANGetAdresseChamp(f->usIdGroupe, 1, 4, *f->ptZData, &sf->tPosChamp4, &sf->ulLgChamp4) != KOB_OK)
    sf->ulLgChamp4 = 0;
  tracer(MODULE, NIVEAU_DEBUG, "%s",
         sf->ulLgChamp4 == 0 ? "Signature orbile faite par la carte orbile." : "Signature orbile faite par l'ApOB.");
  return e.fin(KOB_OK);
}

Statut usSFC_ctrlEntrees(SFC_DATA* ptd, const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                         const char* pcCodePorteur, uint8_t ucNumeroSituation, const uint8_t* pZDataIn,
                         uint64_t szTailleDataIn, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Etape e("usSFC_ctrlEntrees");
  if (ptd == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ptd = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  // The outputs are checked and cleared first: every later failure leaves them cleared, and the
  // frame's reset never meets a caller's stale pointer.
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s != KOB_OK) return e.fin(s);
  ptd->ucNumeroSituation = ucNumeroSituation;
  // Texts longer than their places are refused, never cut (0xF802).
  if ((s = usIAChaineVideSiEntreeNulle(pcNomRessourcePS, ptd->pcNomRessourcePS, sizeof ptd->pcNomRessourcePS)) ==
          KOB_OK &&
      (s = usIAChaineVideSiEntreeNulle(pcNomRessourceLecteur, ptd->pcNomRessourceLecteur,
                                       sizeof ptd->pcNomRessourceLecteur)) == KOB_OK)
    s = usIAChaineVideSiEntreeNulle(pcCodePorteur, ptd->pcCodePorteur, sizeof ptd->pcCodePorteur);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  if (s == KOB_OK)
    s = usExtraireInfosRessource(ptd->pcNomRessourcePS, carte::CARTE_CPS, &ptd->tInfosLecteur,
                                 ptd->aucIdentiteEtendue);
  FSE_DRE& in = ptd->tEntree;
  if (s == KOB_OK) {
    // The work goes on in a private copy, so the caller's zone is never written to and the
    // positions found below refer to this block.
    in.pucBloc = static_cast<uint8_t*>(allouer(szTailleDataIn));
    if (in.pucBloc == nullptr) {
      s = KOB_ERR_MEMOIRE;
    } else {
      std::memcpy(in.pucBloc, pZDataIn, szTailleDataIn);
      in.szTailleBloc = szTailleDataIn;
    }
  }
  // Locates the parts and decides which of them are present; every later pass relies on this type.
  if (s == KOB_OK)
    s = usRechercheFSE_DRE(in.tZData, &in.ucTypeFact, &in.tFSE.tPosChamp2, &in.tFSE.ulLgChamp2, &in.tDRE.tPosChamp2,
                           &in.tDRE.ulLgChamp2);
  // Each pass covers the parts present before the next one starts. The order is fixed: the
  // securing code read by the first decides which checks the second applies.
  for (RappelFacture passe : {&usSfcLireModeSecurisation, &usSFC_ctrlFactIn, &usSfcChercheHashApOB})
    if (s == KOB_OK) s = usSurFseEtOuDre(in.ucTypeFact, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, passe, ptd);
  if (s != KOB_OK) usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  return e.fin(s);
}

// ---- Card control ----------------------------------------------------------------------------

Statut usSFC_lireFact(void* argument, void*) {
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pSgnFact = NULL");
    return KOB_ERR_ZONE;
  }
  uint8_t flux = 0;
  const Statut s = usCS_lireTypeFluxFact(*sf->pFact->ptZData, sf->pFact->tPosChamp2, &flux);
  sf->cTypeFlux = static_cast<char>(flux);
  return s;
}

// The professional's billing identifier: 8 bytes of the part's first record, or 9 of its first
// "4S" record, as the marker at offset 94 of the first record says.
Statut usSFC_LireIdFactPS(const SgnFact* sf, char* pcIdFacturation) {
  Etape e("usSFC_LireIdFactPS");
  const KOB_FACT* f = sf->pFact;
  const uint8_t* premier = debut_partie(f);
  if (premier[POS_INDICATEUR_ID_PS] == ' ') {
    std::memcpy(pcIdFacturation, premier + POS_ID_PS_PREMIER, LG_ID_PS_PREMIER);
    return e.fin(KOB_OK);
  }
  PositionZData p = f->tPosChamp2;
  const Statut s = usRechercheTypeB2(*f->ptZData, f->ulLgChamp2, "4S", &p);
  if (s != KOB_OK) return e.fin(s);
  std::memcpy(pcIdFacturation, *f->ptZData->TZData + p.szPosDansMatrice + POS_ID_PS_4S, LG_ID_PS_4S);
  return e.fin(KOB_OK);
}

// Only the pairs 'T' with 'R' and 'R' with 'T' are refused. A flux of type 'D' passes with either
// card.
Statut usSFC_VerifierTypeFlux(const SgnFact* sf, char cTypeCPS) {
  const char flux = sf->cTypeFlux;
  if ((cTypeCPS == 'T' && flux == 'R') || (cTypeCPS == 'R' && flux == 'T')) {
    tracer(MODULE, NIVEAU_ERREUR, "Type de flux '%c' dans la %s incompatible avec la carte PS de type '%c'", flux,
           decrireTypeFacture(static_cast<uint8_t>(sf->pFact->cTypeFact)), cTypeCPS);
    return KOB_ERR_TYPE_FLUX_CARTE;
  }
  return KOB_OK;
}

// Runs once per part, because each part carries its own billing identifier and flux type. With two
// parts, the card's type and serial number are written twice to the same place.
Statut usSFC_ctrlFactSecCPS(void* argument, void*) {
  Etape e("usSFC_ctrlFactSecCPS");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr || sf->ptd == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pSgnData == NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  SFC_DATA* ptd = sf->ptd;
  // One byte more than the longer identifier and zeroed, so the text is terminated whether 8 or 9
  // bytes are copied.
  char id[LG_ID_PS_4S + 1] = {};
  Statut s = usSFC_LireIdFactPS(sf, id);
  if (s == KOB_OK)
    s = usControlesSecurisationCPS(ptd->pcNomRessourcePS, ptd->pcNomRessourceLecteur, ptd->tInfosLecteur.mode_acces,
                                   ptd->pcCodePorteur, ptd->ucNumeroSituation, id, USAGE_CPS_FACTURE, &ptd->cTypeCPS,
                                   ptd->aucNumSerieCPS, nullptr, nullptr);
  if (s == KOB_OK) s = usSFC_VerifierTypeFlux(sf, ptd->cTypeCPS);
  return e.fin(s);
}

Statut usSFC_ctrlCartePS(SFC_DATA* ptd) {
  Etape e("usSFC_ctrlCartePS");
  if (ptd == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ptd = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  const uint8_t type = ptd->tEntree.ucTypeFact;
  Statut s = usSurFseEtOuDre(type, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, &usSFC_lireFact, ptd);
  if (s == KOB_OK) s = usSurFseEtOuDre(type, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, &usSFC_ctrlFactSecCPS, ptd);
  if (s == KOB_OK) s = usTraceNumSerieCarte("CPS", ptd->cTypeCPS, ptd->aucNumSerieCPS);
  return e.fin(s);
}

// ---- Fleet tracking --------------------------------------------------------------------------

Statut usSFC_initSDP(SFC_DATA* ptd) {
  Etape e("usSFC_initSDP");
  if (ptd == nullptr) return e.fin(KOB_ERR_ZONE);
  // The fictitious number is computed after the texts are set, since the call works on the same
  // reader record.
  if (ptd->tInfosLecteur.mode_acces == MODE_ACCES_PCSC) {
    // The two identification texts of the PC/SC reader, then its fictitious serial number.
    ptd->tLecteurParc = lecteur_pcsc_depuis_identite(ptd->aucIdentiteEtendue);
    usCalculNumSerFictifPCSC(ptd->pcNomRessourcePS, &ptd->tLecteurParc, ptd->aucIdentiteEtendue);
  }
  return e.fin(KOB_OK);
}

// The configuration article is fetched only when there is an FSE (types '1' and '3'). For a DRE
// alone the second call receives the initial null article with length zero.
Statut usSFC_SDP_creerTypesAB(SFC_DATA* ptd) {
  Etape e("usSFC_SDP_creerTypesAB");
  if (ptd == nullptr) return e.fin(KOB_ERR_ZONE);
  const uint8_t type = ptd->tEntree.ucTypeFact;
  if (type == '1' || type == '3') {
    const Statut s = usSPDonneArticleConfiguration(ptd->pcNomRessourcePS, 1, 0, &ptd->pucArticle, &ptd->ulLgArticle,
                                                   ptd->tLecteurParc);
    if (s != KOB_OK) return e.fin(s);
  }
  return e.fin(usSSP_DonneArticleConfiguration(ptd->pucArticle, ptd->ulLgArticle, &ptd->pucTypesAB,
                                               &ptd->ulLgTypesAB));
}

// Must come after the signature: the added records follow the E and Z runs and are not covered by
// the card's CMS. With nothing to add, the FSE is left as it is.
Statut usSFC_concatFseSDP(SFC_DATA* ptd) {
  Etape e("usSFC_concatFseSDP");
  SgnFact& fse = ptd->tSgnFSE;
  if (ptd->pucTypesAB == nullptr || ptd->ulLgTypesAB == 0) return e.fin(KOB_OK);
  // A signed FSE of 4224 bytes followed by 256 bytes of records gives a block of 4480.
  const uint64_t total = fse.ulLgFacture + ptd->ulLgTypesAB;
  auto* complete = static_cast<uint8_t*>(allouer(total));
  // The old block is released only after the copy, so a failed allocation leaves a complete FSE
  // behind.
  if (complete == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "Impossible d'allouer la FSE complete (%u octets)", static_cast<unsigned>(total));
    return e.fin(KOB_ERR_MEMOIRE);
  }
  std::memcpy(complete, fse.pucFacture, fse.ulLgFacture);
  std::memcpy(complete + fse.ulLgFacture, ptd->pucTypesAB, ptd->ulLgTypesAB);
  liberer(fse.pucFacture);
  fse.pucFacture = complete;
  fse.ulLgFacture = total;
  return e.fin(KOB_OK);
}

// Types '1' and '3' reset the article and then extend the FSE; for a DRE alone the status passed
// in comes back unchanged.
Statut usSFC_traitementSDP(SFC_DATA* ptd, Statut usResultat) {
  Etape e("usSFC_traitementSDP");
  if (ptd == nullptr) return e.fin(KOB_ERR_ZONE);
  SSP_KOBTraitementFacture(1);
  const uint8_t type = ptd->tEntree.ucTypeFact;
  if (type == '1' || type == '3') {
    usResultat = usSSP_ReinitArticleConfiguration(ptd->pucArticle, ptd->ulLgArticle);
    if (usResultat == KOB_OK) usResultat = usSFC_concatFseSDP(ptd);
  }
  tracer(MODULE, NIVEAU_DEBUG, "usResultatSDP = 0x%04x", usResultat);
  return e.fin(usResultat);
}

// ---- Signature ---------------------------------------------------------------------------------

Statut usSFC_initFactSortieAvecEntree(SgnFact* sf) {
  Etape e("usSFC_initFactSortieAvecEntree");
  const KOB_FACT* f = sf->pFact;
  sf->pucFacture = static_cast<uint8_t*>(allouer(f->ulLgChamp2));
  if (sf->pucFacture == nullptr) return e.fin(ERR_ALLOCATION_PARTIE);
  sf->ucIdSignature = ucToSIG_AMx(static_cast<uint8_t>(f->cTypeFact));
  uint64_t copies = 0;
  const Statut s = usMANCopieDonneesZDataDansSegment(*f->ptZData, f->tPosChamp2, f->ulLgChamp2, sf->pucFacture, &copies);
  // The length is the number of bytes really copied, not the one announced by the field.
  sf->ulLgFacture = copies;
  return e.fin(s);
}

// Expects the part already marked and masked, and signs those very bytes. Whoever verifies the CMS
// must therefore mask the part in the same way first.
Statut usSFC_mgcSignCPS(SgnFact* sf) {
  Etape e("usSFC_mgcSignCPS");
  if (sf == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pFact = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  SFC_DATA* ptd = sf->ptd;
  uint16_t lg_cert = 0;
  uint8_t* cert = nullptr;
  // The certificate belongs to this handle, so the handle is released at the end, after the last
  // use of the certificate, on the failure paths as well.
  uint64_t handle = 0;
  uint8_t* cms = nullptr;
  uint64_t lg_cms = 0;
  Statut s = usLireCertificatCPS(ptd->pcNomRessourcePS, sf->cTypeFlux, &lg_cert, &cert, &handle);
  if (s == KOB_OK)
    s = usSignature(ptd->pcNomRessourcePS, nullptr, USAGE_CMS_FACTURE, sf->ulLgFacture, sf->pucFacture, lg_cert, cert,
                    &lg_cms, &cms);
  if (s == KOB_OK) {
    uint8_t sha1[20] = {};
    // These digests are only traced, but a trace that fails stops the signature, as its status
    // goes into s.
    SHA_Condensat(sf->pucFacture, sf->ulLgFacture, sha1);
    s = usCS_traceBin(sha1, sizeof sha1, "%s", "signerFactureCPS - SHA1 des donnees signees par la CPS");
    if (s == KOB_OK) {
      SHA_Condensat(cms, lg_cms, sha1);
      s = usCS_traceBin(sha1, sizeof sha1, "%s", "signerFactureCPS - SHA1 du du CMS de signature CPS");
    }
  }
  if (s == KOB_OK) {
    // For any flux type other than 'D' and 'T' the switch has no effect, and the CMS is verified
    // against the bytes just signed before it is attached.
    const bool flux_essai = sf->cTypeFlux == 'D' || sf->cTypeFlux == 'T';
    if (etat_kob().bDesactCrlSigCPS == 1 && flux_essai)
      tracer(MODULE, NIVEAU_ERREUR,
             "ATTENTION : verification de la signature CPS desactivee (DesactiverControleSignatureCPSTest)");
    else
      s = verifieSignature(cms, lg_cms, sf->pucFacture, sf->ulLgFacture, cert, lg_cert);
  }
  if (s == KOB_OK) {
    uint8_t* avec_types = nullptr;
    uint64_t lg = 0;
    // Each record carries 124 data bytes. A part of 1280 bytes with a CMS of 1500 (13 records) and
    // a certificate of 1200 (10 records) becomes 1280 + 23 * 128 = 4224 bytes.
    s = usCreationTypesEZ(lg_cms, cms, lg_cert, cert, sf->ulLgFacture, sf->pucFacture, &lg, &avec_types);
    if (s == KOB_OK) {
      liberer(sf->pucFacture);
      sf->pucFacture = avec_types;
      sf->ulLgFacture = lg;
    }
  }
  if (handle != 0) MGC_LibererRessource(handle);
  // The CMS comes from malloc, unlike the part's blocks, so it goes back to free and not to
  // liberer.
  std::free(cms);
  return e.fin(s);
}

// The order matters: the certificate zone is filled before masking so that the signature covers
// the serial number and the marks, and the part is unmasked only after the CMS was made.
Statut usSFC_signerFact(void* argument, void*) {
  Etape e("usSFC_signerFact");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pFact = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  Statut s = usSFC_initFactSortieAvecEntree(sf);
  if (s != KOB_OK) return e.fin(s);
  // Kept because signing lengthens ulLgFacture by the E and Z records, while both masking calls
  // must work on the same original length.
  const uint64_t lg_partie = sf->ulLgFacture;
  const uint64_t o5 = offset_type5(sf->pFact);
  // Points into the working copy and must not be used after usSFC_mgcSignCPS, which replaces that
  // block.
  const uint8_t* e5 = sf->pucFacture + o5;
  const bool assure = sf->cModeSecur == '3';
  // Code '3' keeps the patient card's serial number, information and mark, and adds the
  // professional's mark; the others mark the part as signed by the professional alone.
  uint8_t num_assure[4] = {};
  uint8_t infos_assure[2] = {};
  std::memcpy(num_assure, e5 + POS_NUM_SERIE_ASSURE, sizeof num_assure);
  std::memcpy(infos_assure, e5 + POS_INFOS_CARTE, sizeof infos_assure);
  s = usInitZoneCertif(sf->pucFacture, o5, sf->ptd->aucNumSerieCPS, assure ? num_assure : nullptr,
                       assure ? infos_assure : nullptr, assure ? e5[POS_MARQUE_ASSURE] : MARQUE_SIGNEE,
                       assure ? MARQUE_SIGNEE : 0, 0);
  if (s != KOB_OK) return e.fin(s);
  // The unmasking must be given the same variant as the masking, otherwise it would not address
  // the same operation.
  const uint16_t variante = assure ? OPTION_MARQUE_2 : OPTION_MARQUE_1;
  uint8_t masque = 0;
  s = usMasquageFactures(sf->cModeSecur, sf->ucIdSignature, sf->pucFacture, lg_partie, MODE_MASQUER, variante, &masque);
  if (s != KOB_OK) return e.fin(s);
  s = usSFC_mgcSignCPS(sf);
  // The masked bytes go back whatever happened (the masking holds them until then), over the
  // records only: the E and Z records appended behind them are not touched.
  uint8_t demasque = 0;
  const Statut d =
      usMasquageFactures(sf->cModeSecur, sf->ucIdSignature, sf->pucFacture, lg_partie, MODE_DEMASQUER, variante, &demasque);
  // A failed signature is reported in preference to a failed unmasking, since it came first.
  return e.fin(s != KOB_OK ? s : d);
}

Statut usSFC_signer(SFC_DATA* ptd) {
  Etape e("usSFC_signer");
  return e.fin(usSurFseEtOuDre(ptd->tEntree.ucTypeFact, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, &usSFC_signerFact, ptd));
}

// ---- Stamp and output --------------------------------------------------------------------------

Statut usSFC_calculerHmacFactSortie(void* argument, void*) {
  Etape e("usSFC_calculerHmacFactSortie");
  auto* sf = static_cast<SgnFact*>(argument);
  if (sf == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pFact = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  sf->ulLgHmac = 0;
  return e.fin(usCalculerHMAC(sf->pucFacture, sf->ulLgFacture, sf->aucHmac, &sf->ulLgHmac));
}

Statut usSFC_calculerHMAC(SFC_DATA* ptd) {
  Etape e("usSFC_calculerHMAC");
  return e.fin(
      usSurFseEtOuDre(ptd->tEntree.ucTypeFact, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, &usSFC_calculerHmacFactSortie, ptd));
}

// An empty field still costs its coded length, so it must be counted too.
uint64_t taille_champ(uint64_t lg) { return stMANCalculerTailleLongueur(lg) + lg; }

// The group of a part: its number, its coded length and its four fields, field 1 at the length
// the input really gives it.
Statut usSFC_calculerTailleSortieGrpFact(void* argument, void* contexte) {
  Etape e("usSFC_calculerTailleSortieGrpFact");
  auto* sf = static_cast<SgnFact*>(argument);
  auto* total = static_cast<uint64_t*>(contexte);
  if (sf == nullptr || total == nullptr) return e.fin(KOB_ERR_ZONE);
  const KOB_FACT* f = sf->pFact;
  PositionZData p1{};
  uint64_t lg_crl = 0;
  const Statut s = usMANGetAdresseChamp(f->usIdGroupe, 1, 1, *f->ptZData, &p1, &lg_crl);
  if (s != KOB_OK) return e.fin(s);
  const uint64_t contenu =
      taille_champ(lg_crl) + taille_champ(sf->ulLgFacture) + taille_champ(sf->ulLgHmac) + taille_champ(sf->ulLgChamp4);
  *total += 2 + stMANCalculerTailleLongueur(contenu) + contenu;
  return e.fin(KOB_OK);
}

Statut usSFC_allouerSortie(SFC_DATA* ptd) {
  Etape e("usSFC_allouerSortie");
  uint64_t taille = 0;
  Statut s = usSurFseEtOuDre(ptd->tEntree.ucTypeFact, &ptd->tSgnFSE, &ptd->tSgnDRE, 0,
                             &usSFC_calculerTailleSortieGrpFact, &taille);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x  szLgSortie=%uL", s, static_cast<unsigned>(taille));
  if (s != KOB_OK) return e.fin(s);
  FSE_DRE& out = ptd->tSortie;
  out.ucTypeFact = ptd->tEntree.ucTypeFact;
  // The block belongs to tSortie until it is handed to the caller; on a failure in between it is
  // freed by usSFC_libererSortie.
  out.pucBloc = static_cast<uint8_t*>(allouer_zero(taille));
  if (out.pucBloc == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "Impossible d'allouer %u octets en sortie", static_cast<unsigned>(taille));
    return e.fin(KOB_ERR_MEMOIRE);
  }
  out.szTailleBloc = taille;
  return e.fin(KOB_OK);
}

// The end of what has been written so far, shared by the callbacks so that a second group starts
// where the first one stopped.
struct Curseur {
  SFC_DATA* ptd;
  PositionZData fin;
};

// Writes the four fields in order: the input's field 1, the signed part, its stamp, and the
// input's field 4. Fields are found by their rank, so an empty one is still written; leaving it
// out would shift those behind it.
Statut usSFC_creerGrpFactSortie(void* argument, void* contexte) {
  Etape e("usSFC_creerGrpFactSortie");
  auto* sf = static_cast<SgnFact*>(argument);
  auto* c = static_cast<Curseur*>(contexte);
  if (c == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pSfcDataOut = NULL");
    return e.fin(KOB_ERR_ZONE);
  }
  if (sf == nullptr) return e.fin(KOB_ERR_ZONE);
  FSE_DRE& in = c->ptd->tEntree;
  FSE_DRE& out = c->ptd->tSortie;
  const uint16_t groupe_id = sf->pFact->usIdGroupe;
  // Gives the empty fields a valid address to go with their zero length.
  static const uint8_t vide = 0;
  PositionZData groupe{};
  PositionZData champ{};
  PositionZData p1{};
  uint64_t lg1 = 0;
  Statut s = usMANAddGroupeDataOut(groupe_id, &c->fin, &groupe, &champ, out.tZData);
  // Looked up again in the input so that the field is copied with its real length, the same one
  // used to size the output.
  if (s == KOB_OK) s = usMANGetAdresseChamp(groupe_id, 1, 1, in.tZData, &p1, &lg1);
  if (s == KOB_OK)
    s = lg1 > 0 ? usMANAddChampDataInDansDataOut(p1, lg1, 0, 0, 0, in.tZData, out.tZData, groupe, &champ, &c->fin)
                : usMANAddSegmentDansDataOut(&vide, 0, 0, 0, 0, &champ, out.tZData, groupe, &c->fin);
  if (s == KOB_OK)
    s = usMANAddSegmentDansDataOut(sf->pucFacture, sf->ulLgFacture, 0, 0, 0, &champ, out.tZData, groupe, &c->fin);
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(sf->aucHmac, sf->ulLgHmac, 0, 0, 0, &champ, out.tZData, groupe, &c->fin);
  if (s == KOB_OK)
    s = sf->ulLgChamp4 != 0 ? usMANAddChampDataInDansDataOut(sf->tPosChamp4, sf->ulLgChamp4, 0, 0, 0, in.tZData,
                                                            out.tZData, groupe, &champ, &c->fin)
                            : usMANAddSegmentDansDataOut(&vide, 0, 0, 0, 0, &champ, out.tZData, groupe, &c->fin);
  return e.fin(s);
}

Statut usSFC_creerDonneesDeSortie(SFC_DATA* ptd, Curseur* curseur) {
  Etape e("usSFC_creerDonneesDeSortie");
  *curseur = Curseur{ptd, {}};
  return e.fin(
      usSurFseEtOuDre(ptd->tEntree.ucTypeFact, &ptd->tSgnFSE, &ptd->tSgnDRE, 0, &usSFC_creerGrpFactSortie, curseur));
}

// If the block is 2000 bytes long and full, the end stands at index 1, position 0, which gives 1 *
// 2000 + 0 = 2000.
Statut usSFC_remplirDonneesDeSorties(SFC_DATA* ptd, const Curseur& curseur, uint8_t** pZDataOut,
                                     uint64_t* pszTailleDataOut) {
  Etape e("usSFC_remplirDonneesDeSorties");
  // The block is filled to its last byte: the end stands at the start of the block after it.
  *pszTailleDataOut = curseur.fin.usIndiceMatrice * ptd->tSortie.szTailleBloc + curseur.fin.szPosDansMatrice;
  *pZDataOut = ptd->tSortie.pucBloc;
  // Ownership passes to the caller here; clearing the pointer keeps a later release of tSortie
  // from freeing the returned zone.
  ptd->tSortie.pucBloc = nullptr;
  ptd->tSortie.szTailleBloc = 0;
  return e.fin(KOB_OK);
}

// ---- Release -----------------------------------------------------------------------------------

Statut usSFC_libererSgnData(SgnFact* sf) {
  liberer(sf->pucFacture);
  sf->pucFacture = nullptr;
  sf->ulLgFacture = 0;
  return KOB_OK;
}

// Goes through all the releases even when one fails, and returns the first failure. The output
// block and the A and B records are left to usSFC_libererSortie.
Statut usLibererMem_SFC_DATA(SFC_DATA* ptd) {
  Etape e("usLibererMem_SFC_DATA");
  Statut s = usSFC_libererSgnData(&ptd->tSgnFSE);
  const Statut d = usSFC_libererSgnData(&ptd->tSgnDRE);
  if (s == KOB_OK) s = d;
  const Statut z = usLibererMem_FSE_DRE(&ptd->tEntree);
  if (s == KOB_OK) s = z;
  liberer(ptd->pucArticle);
  ptd->pucArticle = nullptr;
  ptd->ulLgArticle = 0;
  return e.fin(s);
}

// The output block is released only on failure, the fleet-tracking records in both cases.
Statut usSFC_libererSortie(SFC_DATA* ptd, Statut usResultat) {
  Etape e("usSFC_libererSortie");
  Statut s = KOB_OK;
  if (usResultat != KOB_OK) s = usLibererMem_FSE_DRE(&ptd->tSortie);
  liberer(ptd->pucTypesAB);
  ptd->pucTypesAB = nullptr;
  ptd->ulLgTypesAB = 0;
  return e.fin(s);
}

// A failed call forgets the reader that fleet tracking registered during it.
void vDM4047_suiviDeParc_retirerDernierLecteur(SFC_DATA* ptd) {
  Etape e("vDM4047_suiviDeParc_retirerDernierLecteur");
  LecteursSuiviParc& parc = lecteurs_suivi_parc();
  if (parc.bLecteurAjoute != 1) return;
  DataElement* cle = nullptr;
  const auto n = static_cast<uint16_t>(strnlen(ptd->pcNomRessourcePS, LG_NOM_RESSOURCE));
  createDataElement(&cle, n, reinterpret_cast<const uint8_t*>(ptd->pcNomRessourcePS));
  if (cle != nullptr && usClefExiste(&parc.listeInfoLecteur, cle) == 1) usSupprimerElement(&parc.listeInfoLecteur, cle);
  libererDataElement(cle);
  etat_suivi_parc().bClefDejaUtilisee = 0;
}

// Chains the steps through one status and falls through to the common release at the end, so a new
// step must set s and not return early.
Statut signer(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur, const char* pcCodePorteur,
              uint8_t ucNumeroSituation, const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
              uint64_t* pszTailleDataOut) {
  SFC_DATA donnees;
  SFC_DATA* ptd = &donnees;
  Statut s = usInit_SFC_DATA(ptd);
  if (s == KOB_OK)
    s = usSFC_ctrlEntrees(ptd, pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, ucNumeroSituation, pZDataIn,
                          szTailleDataIn, pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usSFC_ctrlCartePS(ptd);
  if (s == KOB_OK) {
    // Fleet tracking is secondary: its failures are traced, here and in the two later steps, but
    // kept out of s, so the invoice is signed without it.
    const Statut sdp = usSFC_initSDP(ptd);
    if (sdp != KOB_OK) tracer(MODULE, NIVEAU_ERREUR, "%s usSFC_initSDP = 0x%04x", NOM, sdp);
  }
  if (s == KOB_OK) s = usSFC_signer(ptd);
  if (s == KOB_OK) {
    const Statut ab = usSFC_SDP_creerTypesAB(ptd);
    if (ab != KOB_OK) tracer(MODULE, NIVEAU_ERREUR, "%s usSFC_SDP_creerTypesAB = 0x%04x", NOM, ab);
  }
  Statut avertissement = KOB_OK;
  if (s == KOB_OK || est_avertissement(s)) {
    avertissement = s;
    s = KOB_OK;
    // Must precede the stamp and the sizing of the output, as it may lengthen the FSE.
    const Statut sdp = usSFC_traitementSDP(ptd, KOB_OK);
    if (sdp != KOB_OK) tracer(MODULE, NIVEAU_ERREUR, "%s usSFC_traitementSDP = 0x%04x", NOM, sdp);
    Curseur curseur{ptd, {}};
    s = usSFC_calculerHMAC(ptd);
    if (s == KOB_OK) s = usSFC_allouerSortie(ptd);
    if (s == KOB_OK) s = usSFC_creerDonneesDeSortie(ptd, &curseur);
    if (s == KOB_OK) s = usSFC_remplirDonneesDeSorties(ptd, curseur, pZDataOut, pszTailleDataOut);
  }
  std::memset(ptd->pcCodePorteur, 0, sizeof ptd->pcCodePorteur);
  const Statut lib = usLibererMem_SFC_DATA(ptd);
  if (lib != KOB_OK) tracer(MODULE, NIVEAU_ERREUR, "%s usResLibMemSFC = 0x%04x", NOM, lib);
  if (s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "%s usResultat = 0x%04x", NOM, s);
    // Clears the caller's outputs on any failure, so that no pointer or size from an unfinished
    // call is left in them.
    usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut);
  }
  // Comes after the last change of s, which decides whether the output block is freed or left with
  // the caller.
  const Statut sortie = usSFC_libererSortie(ptd, s);
  if (sortie != KOB_OK)
    tracer(MODULE, NIVEAU_ERREUR, "%s Erreur lors de la liberation de la memoire interne = 0x%04x", NOM, sortie);
  if (s != KOB_OK) vDM4047_suiviDeParc_retirerDernierLecteur(ptd);
  const Statut resultat = s != KOB_OK ? s : avertissement;
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", resultat);
  return resultat;
}

}  // namespace

}  // namespace kob

uint16_t KOB_SignerFactureCPS(const char* pcNomRessourcePS, const char* pcNomRessourceLecteur,
                              const char* pcCodePorteur, uint8_t ucNumeroSituation, const uint8_t* pZDataIn,
                              uint64_t szTailleDataIn, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  // The frame receives two closures: one that clears the outputs and one that does the work. The
  // arguments are captured by reference, so both act on the caller's own output pointers.
  return kob::operation(
      kob::NOM, [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] {
        return kob::signer(pcNomRessourcePS, pcNomRessourceLecteur, pcCodePorteur, ucNumeroSituation, pZDataIn,
                           szTailleDataIn, pZDataOut, pszTailleDataOut);
      });
}
