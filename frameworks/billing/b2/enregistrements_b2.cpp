// The B2 record, the invoice group and their security helpers (enregistrements_b2.h).
#include "enregistrements_b2.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "cadre_kob.h"
#include "cle_integrite.h"
#include "codec_zone.h"
#include "cp1252.h"
#include "cryptographie.h"
#include "portabilite.h"
#include "zone_memoire.h"
#include "zone_sortie.h"

namespace kob {

namespace {

using namespace thelvane::cp1252;

constexpr int MODULE = MODULE_SECURISATION;
// Offsets from the start of a 128-byte record. The control reads them in the first type 5 record,
// and usInitZoneCertif writes three of them.
constexpr uint64_t POS_MARQUE_SECOND = 123;
constexpr uint64_t POS_MARQUE_PREMIER = 124;
constexpr uint64_t POS_MARQUE_CHIFFRE = 125;
constexpr uint64_t POS_SORTE_CHIFFRE = 126;
constexpr uint64_t POS_DRAPEAU_CERTIF = 127;
constexpr uint8_t MARQUE_HACHEE = '}';
// The longest text, "ucTypeFacture NI_FSE_NI_DRE ('x' / 0x00)", has 40 characters; the terminator
// makes 41. A longer label in decrireTypeFacture needs a larger value here.
constexpr std::size_t TAILLE_DESCRIPTION_MIN = 41;
constexpr uint64_t LG_CRL_FSE = 40;
constexpr uint64_t LG_CRL_DRE = 71;

void entree(const char* nom) { tracer(MODULE, NIVEAU_DEBUG, "%s >> IN", nom); }
// Hands the status back so that a function can trace its exit and return in one statement.
Statut sortie(const char* nom, Statut s) {
  tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom);
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x", s);
  return s;
}

// The byte at the position, when it lies inside the zone.
bool lire_octet(ZData z, PositionZData p, uint8_t* o) {
  // The cast turns a negative block count into a large number, so the test on sNbZData <= 0 has to
  // come before the first read of the size array. On failure *o is left as it was.
  if (z.TZData == nullptr || z.TTailleZone == nullptr || p.usIndiceMatrice >= static_cast<uint16_t>(z.sNbZData) ||
      z.sNbZData <= 0 || p.szPosDansMatrice >= z.TTailleZone[p.usIndiceMatrice] ||
      z.TZData[p.usIndiceMatrice] == nullptr)
    return false;
  *o = z.TZData[p.usIndiceMatrice][p.szPosDansMatrice];
  return true;
}

// Equality of two byte runs in a time that does not depend on where they differ.
bool egaux_temps_constant(const uint8_t* a, const uint8_t* b, std::size_t n) {
  // Differences are gathered with OR and looked at only after the last byte; volatile keeps the
  // compiler from ending the loop early. Both runs must hold n bytes, so the length is compared by
  // the caller.
  volatile uint8_t difference = 0;
  for (std::size_t i = 0; i < n; ++i) difference = difference | static_cast<uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

// The span has a fixed extent, so LG_HMAC must equal the 32 bytes of a SHA-256 digest. False means
// that the computation failed and mac must not be used.
bool calculer_hmac(const uint8_t* donnees, uint64_t lg, std::array<uint8_t, LG_HMAC>& mac) {
  return thelvane::cryptographie::hmac_sha256(
      {cle_integrite(), LG_CLE_INTEGRITE}, {donnees, static_cast<std::size_t>(lg)},
      std::span<uint8_t, thelvane::cryptographie::TAILLE_SHA256>(mac.data(), mac.size()));
}

// The n bytes at the position copied out; 1 when the zone ends first (nothing allocated).
Statut copier(ZData z, PositionZData p, uint64_t n, std::vector<uint8_t>& out) {
  // The count often comes from the zone itself, so it is compared with what remains before the
  // vector is sized; a corrupt length cannot cause a huge allocation.
  if (n > 0 && usMANVerifieTailleResteOK(z, p, n) != KOB_OK) return KOB_FIN_ZONE;
  out.assign(n, 0);
  return n == 0 ? KOB_OK : usMANExtraitDonneesZDataDansSegment(z, p, n, out.data());
}

using Comparaison = int (*)(const char* lu, const char* cherche);
// Like its neighbour below, returns 0 for a match.
int cmpTypesB2AvecComplement_(const char* lu, const char* cherche) {
  return lu[0] == cherche[0] && lu[1] == cherche[1] ? 0 : 1;
}
// Looks at the type alone, so a search for '5' stops on "5A" as well as on "5B".
int cmpTypesB2SansComplement_(const char* lu, const char* cherche) {
  return static_cast<unsigned char>(lu[0]) - static_cast<unsigned char>(cherche[0]);
}

// Walks record by record from *p and moves *p as it goes: on success it is on the record found, on
// failure it stays where the walk stopped. Callers that need their starting point must keep a
// copy.
Statut usRechercheTypeB2_impl_(ZData z, uint64_t reste, const char* cherche, PositionZData* p,
                               Comparaison comparer) {
  const PositionZData depart = *p;
  char id[2] = {};
  Statut s = usFSEGetIdTypeB2(p->szPosDansMatrice, p->usIndiceMatrice, id, z);
  if (s != KOB_OK) return s;
  for (;;) {
    // Compared before the stop on "2A", so a search for "2A" itself can succeed on a later invoice
    // header.
    if (comparer(id, cherche) == 0) return KOB_OK;
    // A "2A" ends the search only once the walk has moved, because the invoice being searched may
    // itself begin with one. Both block index and offset are compared, as the offset can be small
    // again in a later block.
    const bool avance = p->usIndiceMatrice > depart.usIndiceMatrice ||
                        p->szPosDansMatrice > depart.szPosDansMatrice;
    if (avance && id[0] == '2' && id[1] == 'A') return KOB_FIN_ZONE;
    s = usFSEAvanceTypeB2Suivant(z, p, &reste);
    if (s != KOB_OK) return s;
    s = usFSEGetIdTypeB2(p->szPosDansMatrice, p->usIndiceMatrice, id, z);
    if (s != KOB_OK) return s;
  }
}

}  // namespace

// ---- Record access and search --------------------------------------------------------------

Statut usFSEGetValeurChampB2(ZData z, PositionZData p, uint64_t n, uint8_t* dest) {
  KOB_GARDE();
  entree("usFSEGetValeurChampB2");
  // Stays an error unless every test below passes. The size left is obtained by subtraction, after
  // the position is known not to exceed the block, so nothing wraps: in a block of 128, position
  // 120 allows 8 bytes and refuses 9.
  Statut s = KOB_ERR_ZONE;
  // The bytes are taken from the position's block alone: a run that leaves it is refused.
  if (dest != nullptr && z.TZData != nullptr && z.TTailleZone != nullptr && z.sNbZData > 0 &&
      p.usIndiceMatrice < static_cast<uint16_t>(z.sNbZData) &&
      z.TZData[p.usIndiceMatrice] != nullptr &&
      p.szPosDansMatrice <= z.TTailleZone[p.usIndiceMatrice] &&
      n <= z.TTailleZone[p.usIndiceMatrice] - p.szPosDansMatrice) {
    if (n > 0) std::memcpy(dest, z.TZData[p.usIndiceMatrice] + p.szPosDansMatrice, n);
    s = KOB_OK;
  }
  return sortie("usFSEGetValeurChampB2", s);
}

Statut usFSEGetIdTypeB2(uint64_t szPos, uint16_t usIndice, char* pcTypeB2, ZData z) {
  KOB_GARDE();
  if (pcTypeB2 == nullptr) return KOB_ERR_ZONE;
  if (z.sNbZData <= 0 || usIndice >= static_cast<uint16_t>(z.sNbZData)) return KOB_FIN_ZONE;
  PositionZData p{szPos, usIndice};
  uint8_t o = 0;
  if (!lire_octet(z, p, &o)) return KOB_FIN_ZONE;
  pcTypeB2[0] = static_cast<char>(o);
  // The complement is reached through the zone and not by adding to the offset, since it may lie
  // in another block than the type. If this fails, the first character has already been written.
  if (const Statut s = usMANAvanceDansZone(z, &p, POS_COMPLEMENT_B2); s != KOB_OK) return s;
  if (!lire_octet(z, p, &o)) return KOB_FIN_ZONE;
  pcTypeB2[1] = static_cast<char>(o);
  return KOB_OK;
}

Statut usFSEAvanceTypeB2Suivant(ZData z, PositionZData* p, uint64_t* reste) {
  KOB_GARDE();
  if (p == nullptr || reste == nullptr) return KOB_ERR_ZONE;
  // A count that is not a multiple of 128 wraps and never reaches 0: the walk then ends at the
  // next "2A" or at the end of the zone.
  *reste -= LG_B2;
  tracer(MODULE, NIVEAU_DEBUG, "*pszTailleFactMax = %u", static_cast<unsigned>(*reste));
  // Tested before moving: with 256 bytes left the first call moves to the second record and the
  // next one brings the count to 0 and leaves the position on that last record.
  if (*reste == 0) return KOB_FIN_ZONE;
  return usMANAvanceDansZone(z, p, LG_B2);
}

Statut usRechercheTypeB2(ZData z, uint64_t reste, const char* id, PositionZData* p) {
  KOB_GARDE();
  if (id == nullptr || p == nullptr) return KOB_ERR_ZONE;
  return usRechercheTypeB2_impl_(z, reste, id, p, &cmpTypesB2AvecComplement_);
}

Statut usRechercheTypeB2SansCompl(ZData z, uint64_t reste, char type, PositionZData* p) {
  KOB_GARDE();
  if (p == nullptr) return KOB_ERR_ZONE;
  // The second character is a filler that the comparison passed here does not read.
  const char cherche[2] = {type, 0};
  return usRechercheTypeB2_impl_(z, reste, cherche, p, &cmpTypesB2SansComplement_);
}

Statut usCS_lireTypeFluxFact(ZData z, PositionZData p, uint8_t* pucTypeFlux) {
  KOB_GARDE();
  if (pucTypeFlux == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pucTypeFlux = NULL");
    return KOB_ERR_ZONE;
  }
  // The position is a copy, so the caller's stays on the start of the record.
  if (const Statut s = usMANAvanceDansZone(z, &p, POS_TYPE_FLUX_B2); s != KOB_OK) return s;
  return lire_octet(z, p, pucTypeFlux) ? KOB_OK : KOB_FIN_ZONE;
}

// ---- Locating the FSE and DRE ----------------------------------------------------------------

Statut usRechercheFSE_DRE(ZData z, uint8_t* type, PositionZData* pFSE, uint64_t* lFSE,
                          PositionZData* pDRE, uint64_t* lDRE) {
  KOB_GARDE();
  entree("usRechercheFSE_DRE");
  // Names the first null argument in the order of the parameters, for the trace.
  const char* manque = type == nullptr   ? "pucTypeFact = NULL"
                       : pFSE == nullptr ? "ptPosFSE = NULL"
                       : lFSE == nullptr ? "pulLgFSE = NULL"
                       : pDRE == nullptr ? "ptPosDRE = NULL"
                       : lDRE == nullptr ? "pulLgDRE = NULL"
                                         : nullptr;
  if (manque != nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", manque);
    return sortie("usRechercheFSE_DRE", KOB_ERR_ZONE);
  }
  *type = 0;
  // Asks for field 2, the records, of the first occurrence of the group.
  const Statut sFSE = usMANGetAdresseChamp(GROUPE_FSE, 1, 2, z, pFSE, lFSE);
  if (sFSE == KOB_OK) {
    *type = '1';
    tracer(MODULE, NIVEAU_DEBUG, "usRechercheFSE_DRE trouve une FSE");
  } else if ((sFSE & KOB_GROUPE_ABSENT) != KOB_GROUPE_ABSENT) {
    // Only an absent group lets the search go on to the DRE; another error on the FSE ends it with
    // that status.
    return sortie("usRechercheFSE_DRE", sFSE);
  }
  // A failure on the DRE counts as no DRE, so it is not reported. A DRE found turns '1' into '3',
  // and a type still at 0 into '2'.
  if (usMANGetAdresseChamp(GROUPE_DRE, 1, 2, z, pDRE, lDRE) == KOB_OK)
    *type = *type == '1' ? '3' : '2';
  tracer(MODULE, NIVEAU_DEBUG, "usRechercheFSE_DRE : %s.", decrireTypeFacture(*type));
  // With neither group found the type stays 0 and the status is the one obtained for the FSE.
  return sortie("usRechercheFSE_DRE", *type != 0 ? KOB_OK : sFSE);
}

Statut usInit_FSE_DRE(FSE_DRE* pt) {
  KOB_GARDE();
  // Nothing to initialise is not an error.
  if (pt == nullptr) return KOB_OK;
  *pt = FSE_DRE{};
  // The view points at fields of the same structure, and tFSE and tDRE point at the view, so a
  // structure copied or moved after this call would still refer to the original. A block held
  // before the call is forgotten, not released.
  pt->tZData = {1, &pt->pucBloc, &pt->szTailleBloc};
  pt->tFSE.cTypeFact = '1';
  pt->tFSE.usIdGroupe = GROUPE_FSE;
  pt->tFSE.ptZData = &pt->tZData;
  pt->tDRE.cTypeFact = '2';
  pt->tDRE.usIdGroupe = GROUPE_DRE;
  pt->tDRE.ptZData = &pt->tZData;
  return KOB_OK;
}

// Dispatches on the characters '1', '2' and '3'; unlike usFactGrpId, the numbers 1 and 2 are
// refused as unknown.
Statut usSurFseEtOuDre(uint8_t type, void* fse, void* dre, uint8_t continuer, RappelFacture rappel,
                       void* contexte) {
  KOB_GARDE();
  tracer(MODULE, NIVEAU_DEBUG, "usSurFseEtOuDre(%s, %d)", decrireTypeFacture(type), continuer);
  if (rappel == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "usSurFseEtOuDre : pCallback = NULL");
    return KOB_ERR_ZONE;
  }
  switch (type) {
    case '1':
      return rappel(fse, contexte);
    case '2':
      return rappel(dre, contexte);
    case '3': {
      const Statut s = rappel(fse, contexte);
      // After a failed FSE the DRE is handled only if continuer is 1. The FSE's error then wins
      // over the DRE's result, so a failure is not hidden by a later success.
      if (s != KOB_OK && continuer != 1) return s;
      const Statut d = rappel(dre, contexte);
      return s != KOB_OK ? s : d;
    }
    default:
      tracer(MODULE, NIVEAU_ERREUR, "Type de facture inconnu: %d", type);
      return KOB_ERR_ZONE;
  }
}

// An index for a single invoice: '3', which means both, has no position and gives 0xFFFF.
uint16_t usFactPos(uint8_t t) { return t == '1' ? 0 : t == '2' ? 1 : 0xFFFF; }

uint16_t usFactGrpId(uint8_t t) {
  if (t == '1' || t == 1) return GROUPE_FSE;
  if (t == '2' || t == 2) return GROUPE_DRE;
  tracer(MODULE, NIVEAU_ERREUR, "ucTypeFact= 0x%02x", t);
  return 0xFFFF;
}

// Brings '1' to '3' and 0 to 3 to the same numbers and the rest to 0: '3' gives 3, 2 gives 2, 'A'
// gives 0. decrireTypeFacture relies on this range to index its four texts.
uint8_t ucToSIG_AMx(uint8_t t) {
  if (t >= '1' && t <= '3') return static_cast<uint8_t>(t - '0');
  if (t <= 3) return t;
  return 0;
}

const char* decrireTypeFacture(uint8_t t) {
  static constexpr const char* TEXTES[] = {"NI_FSE_NI_DRE", "FSE", "DRE", "FSE+DRE"};
  return TEXTES[ucToSIG_AMx(t)];
}

Statut usDecrireTypeFactureDetails(uint8_t t, char* buffer, std::size_t taille) {
  KOB_GARDE();
  if (buffer == nullptr || taille < TAILLE_DESCRIPTION_MIN) {
    tracer(MODULE, NIVEAU_ERREUR, "Taille de buffer trop petite %u, au moins %u attendue",
           static_cast<unsigned>(taille), static_cast<unsigned>(TAILLE_DESCRIPTION_MIN));
    return KOB_ERR_ZONE;
  }
  std::snprintf(buffer, taille, "ucTypeFacture %s ('%c' / 0x%02x)", decrireTypeFacture(t),
                static_cast<char>(t), t);
  return KOB_OK;
}

Statut usCS_donneTailleCrl(uint8_t t, uint64_t* pulLgCrl) {
  KOB_GARDE();
  Statut s = KOB_OK;
  if (pulLgCrl == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pulLgCrl = NULL");
    return KOB_ERR_ZONE;
  }
  // The type may be a character or a number. '3' is refused, as the two kinds have different
  // lengths, and the caller's length is then not written.
  if (t == '1' || t == 1) {
    *pulLgCrl = LG_CRL_FSE;
  } else if (t == '2' || t == 2) {
    *pulLgCrl = LG_CRL_DRE;
  } else {
    tracer(MODULE, NIVEAU_ERREUR, "Type de facture non gere : %s", decrireTypeFacture(t));
    s = KOB_ERR_ZONE;
  }
  tracer(MODULE, NIVEAU_DEBUG, "usResultat = 0x%04x ucTypeFact=%c (%s) ulLgCrl=%uL", s,
         static_cast<char>(t), decrireTypeFacture(t), static_cast<unsigned>(*pulLgCrl));
  return s;
}

// Each name is 7 characters plus its terminator, so both buffers need 8 bytes. For another index
// only the first one is emptied.
Statut usIdSigToNomSDO(uint8_t index, char* nom1, char* nom2) {
  if (nom1 == nullptr || nom2 == nullptr) return KOB_ERR_ZONE;
  if (index == 1) {
    std::memcpy(nom1, "SIG-AMO", 8);
    std::memcpy(nom2, "SIGAMO2", 8);
  } else if (index == 2) {
    std::memcpy(nom1, "SIG-AMC", 8);
    std::memcpy(nom2, "SIGAMC2", 8);
  } else {
    nom1[0] = 0;
    return KOB_FIN_ZONE;
  }
  return KOB_OK;
}

// ---- Integrity and controls ------------------------------------------------------------------

Statut usEstFactIntegre(uint8_t t, ZData z, PositionZData p, uint64_t lg) {
  std::vector<uint8_t> facture;
  std::vector<uint8_t> hmac;
  Statut s = copier(z, p, lg, facture);
  if (s != KOB_OK) return s;
  // The HMAC follows the invoice directly, as a coded length and then its bytes: q skips lg bytes
  // to reach the length, then the nb bytes that code it.
  PositionZData q = p;
  if ((s = usMANAvanceDansZone(z, &q, lg)) != KOB_OK) return s;
  uint64_t lg_hmac = 0;
  uint8_t nb = 0;
  if ((s = usMANRechercheLgEtNbOctetsDejaCodes(z, q, &lg_hmac, &nb)) != KOB_OK) return s;
  if ((s = usMANAvanceDansZone(z, &q, nb)) != KOB_OK) return s;
  if ((s = copier(z, q, lg_hmac, hmac)) != KOB_OK) return s;
  // An oversized HMAC is passed with length 0, which estHmacValide refuses; cast directly to 32
  // bits, a length of 2^32 + 32 would look like 32. An empty invoice is refused as well.
  if (!facture.empty() && !hmac.empty() &&
      estHmacValide(facture.data(), facture.size(), hmac.data(),
                    static_cast<uint32_t>(hmac.size() > LG_HMAC ? 0 : hmac.size())))
    return KOB_OK;
  tracer(MODULE, NIVEAU_ERREUR, "Erreur : structure %s invalide", decrireTypeFacture(t));
  return KOB_FACT_NON_INTEGRE;
}

// Controls an invoice group before the operation named by usage: whole records, a type 5 record,
// the marks that this usage requires, and last the HMAC. The copy in *ppucFacture belongs to the
// caller, who must release it with free even when a later control fails; an earlier failure leaves
// the pointer unset, so it should start as null.
Statut usControleGpeFact_Chif_AjSig(uint8_t usage, ZData z, PositionZData grp,
                                    uint8_t** ppucFacture, uint64_t* pulLg) {
  if (ppucFacture == nullptr || pulLg == nullptr) return KOB_ERR_ZONE;
  // Traces at once and keeps no pointer, so the converted texts passed to it, which are
  // temporaries, live long enough.
  const auto erreur = [](Statut s, const char* texte) {
    tracer(MODULE, NIVEAU_ERREUR, "%s", texte);
    return s;
  };
  PositionZData p2{};
  uint64_t lg = 0;
  Statut s = usMANGetAdresseChampGroupeCourant(2, z, grp, &p2, &lg);
  if (s != KOB_OK) return s;
  *pulLg = lg;
  if (lg % LG_B2 != 0)
    return erreur(KOB_FACT_NON_INTEGRE,
                  "ERREUR : La taille de la facture n'est pas un multiple de 128");
  if (usMANVerifieTailleResteOK(z, p2, lg) != KOB_OK) return KOB_FIN_ZONE;
  // One byte for an empty invoice, since malloc(0) may return null and would be taken for a lack
  // of memory.
  auto* copie = static_cast<uint8_t*>(std::malloc(lg > 0 ? lg : 1));
  if (copie == nullptr) return KOB_ERR_ZONE;
  *ppucFacture = copie;
  if (lg > 0 && (s = usMANExtraitDonneesZDataDansSegment(z, p2, lg, copie)) != KOB_OK) return s;

  // Starts at lg, which is no record's offset, to mean "not found". An empty invoice passes the
  // multiple-of-128 test and is refused here.
  uint64_t r5 = lg;
  for (uint64_t o = 0; o < lg; o += LG_B2)
    if (copie[o] == '5') {
      r5 = o;
      break;
    }
  if (r5 == lg)
    return erreur(KOB_FACT_NON_INTEGRE, "ERREUR : Type 5 non trouvé dans la facture"_w1252.c_str());
  // The size being a multiple of 128, this record is complete and the offsets up to 127 lie inside
  // the copy.
  const uint8_t* e5 = copie + r5;
  // Looks only from the type 5 record on; a D or E before it is not considered.
  const auto present = [&](char a, char b) {
    for (uint64_t o = r5; o < lg; o += LG_B2)
      if (copie[o] == a || copie[o] == b) return true;
    return false;
  };

  if (usage == USAGE_CHIFFREMENT) {
    if (e5[POS_MARQUE_CHIFFRE] != 0 || e5[POS_SORTE_CHIFFRE] != 0)
      return erreur(KOB_FACT_DEJA_CHIFFREE, "ERREUR : Facture déja chiffrée"_w1252.c_str());
  } else if (usage == USAGE_SIGNATURE_ASSURE) {
    // The first mark must say "hashed" and the second must still be zero; once an insured's
    // signature is there, mode 'S' below expects the hashed mark in the second place and something
    // in the first.
    if (e5[POS_MARQUE_PREMIER] != MARQUE_HACHEE)
      return erreur(KOB_FACT_NON_HACHEE, "ERREUR : Facture non hachée"_w1252.c_str());
    if (e5[POS_MARQUE_SECOND] != 0)
      return erreur(KOB_FACT_DEJA_SIGNEE, "ERREUR : Facture déja signée"_w1252.c_str());
    if (present('D', 'E'))
      return erreur(KOB_FACT_DEJA_SIGNEE,
                    "ERREUR : Type D ou E présent dans la facture"_w1252.c_str());
  } else if (usage == USAGE_SIGNATURE_PS) {
    PositionZData p1{};
    uint64_t lg1 = 0;
    if ((s = usMANGetAdresseChampGroupeCourant(1, z, grp, &p1, &lg1)) != KOB_OK) return s;
    std::vector<uint8_t> crl;
    if ((s = copier(z, p1, lg1, crl)) != KOB_OK) return s;
    // The place of the mode depends on the length of field 1: offset 18 when it has 40 bytes,
    // offset 40 otherwise. A field too short for it gives mode 0, which is refused as invalid.
    const uint64_t pos_mode = lg1 == LG_CRL_FSE ? 18 : 40;
    const uint8_t mode = pos_mode < crl.size() ? crl[pos_mode] : 0;
    // These two modes need no signature from the insured, so the hash mark is looked for in the
    // first position.
    if (mode == 'D' || mode == 'F') {
      if (e5[POS_MARQUE_PREMIER] != MARQUE_HACHEE)
        return erreur(KOB_FACT_NON_HACHEE, "ERREUR : Facture non hachée"_w1252.c_str());
    } else if (mode == 'S') {
      if (e5[POS_MARQUE_SECOND] != MARQUE_HACHEE)
        return erreur(KOB_FACT_NON_HACHEE, "ERREUR : Facture non hachée"_w1252.c_str());
      if (e5[POS_MARQUE_PREMIER] == 0)
        return erreur(KOB_FACT_NON_SIGNEE_ASSURE,
                      "ERREUR : Facture non signée par un support assuré"_w1252.c_str());
    } else {
      return erreur(KOB_ERR_ARGUMENT, "ERREUR : Mode de sécurisation invalide"_w1252.c_str());
    }
    // Unlike the insured's signature, this one accepts a type D record and refuses only a type E.
    if (present('E', 'E'))
      return erreur(KOB_FACT_DEJA_SIGNEE, "ERREUR : Type E présent dans la facture"_w1252.c_str());
  }

  PositionZData p3{};
  uint64_t lg3 = 0;
  if ((s = usMANGetAdresseChampGroupeCourant(3, z, grp, &p3, &lg3)) != KOB_OK) return s;
  std::vector<uint8_t> hmac;
  if ((s = copier(z, p3, lg3, hmac)) != KOB_OK) return s;
  // The HMAC is computed on the copy given to the caller, so the bytes used afterwards are the
  // ones controlled. The size is bounded before the cast to 32 bits.
  if (lg == 0 || hmac.empty() || hmac.size() > LG_HMAC ||
      !estHmacValide(copie, lg, hmac.data(), static_cast<uint32_t>(hmac.size())))
    return erreur(KOB_FACT_NON_INTEGRE, "ERREUR : La facture n'est pas intègre"_w1252.c_str());
  return KOB_OK;
}

// ---- Invoice HMAC ----------------------------------------------------------------------------

Statut usCalculerHMAC(const uint8_t* donnees, uint64_t lg, uint8_t* hmac, uint32_t* lg_hmac) {
  if (donnees == nullptr || lg == 0 || hmac == nullptr || lg_hmac == nullptr) return KOB_FIN_ZONE;
  // Computed in a local first, so the caller's buffer, which needs LG_HMAC bytes, is untouched on
  // failure.
  std::array<uint8_t, LG_HMAC> mac{};
  if (!calculer_hmac(donnees, lg, mac)) return KOB_FIN_ZONE;
  std::memcpy(hmac, mac.data(), LG_HMAC);
  *lg_hmac = static_cast<uint32_t>(LG_HMAC);
  return KOB_OK;
}

bool estHmacValide(const uint8_t* donnees, uint64_t lg, const uint8_t* hmac, uint32_t lg_hmac) {
  if (donnees == nullptr || lg == 0 || hmac == nullptr || lg_hmac == 0) return false;
  std::array<uint8_t, LG_HMAC> mac{};
  // The length must be exact: an HMAC cut to its first bytes is refused, even if they match.
  if (!calculer_hmac(donnees, lg, mac) || lg_hmac != LG_HMAC) return false;
  return egaux_temps_constant(mac.data(), hmac, LG_HMAC);
}

Statut usAjoutChampAuGroupe(const uint8_t* donnees, uint64_t lg, uint8_t nb_octets_lg,
                            uint8_t champ_prec, uint16_t groupe, uint16_t zone, ZData* pz) {
  KOB_GARDE();
  // The view must have a single block, since its pointer and size are replaced below by those of
  // the common services' buffer.
  if (groupe == 0 || donnees == nullptr || nb_octets_lg == 0 || champ_prec == 0 || pz == nullptr ||
      pz->TZData == nullptr || pz->TTailleZone == nullptr || pz->sNbZData != 1)
    return KOB_ERR_ZONE;
  PositionZData p{};
  uint16_t rang = 0;
  Statut s = usMANGetCompteurGroupe(groupe, 1, *pz, &p, &rang);
  if (s != KOB_OK) return s;
  // Skips the two bytes of the group number to stand on its length.
  if ((s = usMANAvanceDansZone(*pz, &p, 2)) != KOB_OK) return s;
  uint64_t ancienne = 0;
  uint8_t nb_ancien = 0;
  if ((s = usMANRechercheLgEtNbOctetsDejaCodes(*pz, p, &ancienne, &nb_ancien)) != KOB_OK) return s;
  uint8_t code[5] = {};
  uint8_t nb_nouveau = 0;
  // Codes the length the group will have, only to learn how many bytes that takes. Adding a
  // 32-byte HMAC with a one-byte length costs 33 bytes, or 34 when the group's own length goes
  // from one byte to two.
  if ((s = usMANCodeLongueur(ancienne + nb_octets_lg + lg, code, &nb_nouveau)) != KOB_OK) return s;
  const uint64_t croissance = nb_nouveau > nb_ancien ? nb_nouveau - nb_ancien : 0;
  const uint64_t taille = pz->TTailleZone[0];
  if ((s = KOB_LIE(MC_usRedimensionner)(zone, taille + nb_octets_lg + lg + croissance)) != KOB_OK)
    return s;
  std::size_t t = 0;
  uint8_t* buffer = nullptr;
  // Resizing may move the buffer, so the caller's view is refreshed at once and stays valid even
  // if a later step fails.
  if ((s = KOB_LIE(MC_pucLireBuffer)(zone, &t, &buffer)) != KOB_OK) return s;
  pz->TZData[0] = buffer;
  pz->TTailleZone[0] = t;
  uint8_t* valeur = nullptr;
  std::size_t lg_valeur = 0;
  // The add below takes neither group nor field number: this search is what sets the place, right
  // after champ_prec. The value found is not used.
  if ((s = KOB_LIE(MC_usRechercherChamp)(zone, groupe, 1, champ_prec, 0, &valeur, &lg_valeur)) !=
      KOB_OK)
    return s;
  if ((s = KOB_LIE(MC_usAjouterChamp)(zone, donnees, lg)) != KOB_OK) return s;
  // The zone's data grew: the caller's view of it follows.
  if ((s = KOB_LIE(MC_pucLireBuffer)(zone, &t, &buffer)) != KOB_OK) return s;
  pz->TZData[0] = buffer;
  pz->TTailleZone[0] = t;
  return KOB_OK;
}

// Appends the HMAC after field 2, where it becomes field 3, and then an empty field 4. The order
// matters, as the second call looks for field 3. If that call fails, the HMAC stays in the group.
Statut usAjoutHMacHash(const uint8_t* donnees, uint64_t lg, uint16_t groupe, ZData* pz,
                       uint16_t zone) {
  KOB_GARDE();
  uint8_t hmac[LG_HMAC] = {};
  uint32_t lg_hmac = 0;
  if (usCalculerHMAC(donnees, lg, hmac, &lg_hmac) != KOB_OK) return KOB_ERR_ZONE;
  Statut s = usAjoutChampAuGroupe(hmac, lg_hmac, 1, 2, groupe, zone, pz);
  // An empty field still needs a non-null pointer, which usAjoutChampAuGroupe demands.
  static const uint8_t vide = 0;
  if (s == KOB_OK) s = usAjoutChampAuGroupe(&vide, 0, 1, 3, groupe, zone, pz);
  return s;
}

// ---- Output rebuild --------------------------------------------------------------------------

Statut usMajZOutFact(ZData in, PositionZData grp_in, ZData out, PositionZData* fin,
                     uint16_t groupe, const uint8_t* enr, uint64_t lg_enr, const uint8_t* hmac,
                     uint64_t lg_hmac, uint64_t* lg_groupe, uint8_t* nb_octets) {
  KOB_GARDE();
  entree("usMajZOutFact");
  if (fin == nullptr || enr == nullptr || hmac == nullptr || lg_groupe == nullptr ||
      nb_octets == nullptr)
    return sortie("usMajZOutFact", KOB_ERR_ZONE);
  PositionZData pos_groupe{};
  PositionZData pos_champ{};
  static const uint8_t vide = 0;
  // Each append moves *fin, so fields are numbered by the order of the calls. pos_groupe and
  // pos_champ are captured by reference because they are set only when the group is opened.
  const auto ajouter = [&](const uint8_t* d, uint64_t n) {
    return usMANAddSegmentDansDataOut(n > 0 ? d : &vide, n, 0, 0, 0, &pos_champ, out, pos_groupe,
                                      fin);
  };
  // A field of the input group appended as it is; an absent field 4 becomes an empty one.
  const auto recopier = [&](uint8_t numero, bool facultatif) -> Statut {
    PositionZData p{};
    uint64_t n = 0;
    Statut s = usMANGetAdresseChampGroupeCourant(numero, in, grp_in, &p, &n);
    // For the optional field, a failed lookup of whatever kind gives an empty field, which keeps
    // the group at four fields.
    if (s != KOB_OK) return facultatif ? ajouter(&vide, 0) : s;
    if (n == 0) return ajouter(&vide, 0);
    uint8_t* copie = nullptr;
    s = usMANAlloueSegmentEtCopieDonneesDeZData(in, p, n, &copie);
    // No buffer was obtained, so there is nothing to release; from here on the copy is released
    // whether or not the append succeeds.
    if (copie == nullptr) return KOB_ERR_ZONE;
    if (s == KOB_OK) s = ajouter(copie, n);
    liberer(copie);
    return s;
  };
  // Field 1 comes from the input, 2 and 3 are the new records and their HMAC, and 4 comes from the
  // input or is empty. The first failure skips the rest and leaves what was already written in the
  // output.
  Statut s = usMANAddGroupeDataOut(groupe, fin, &pos_groupe, &pos_champ, out);
  if (s == KOB_OK) s = recopier(1, false);
  if (s == KOB_OK) s = ajouter(enr, lg_enr);
  if (s == KOB_OK) s = ajouter(hmac, lg_hmac);
  if (s == KOB_OK) s = recopier(4, true);
  // The length of the group just written, read where it was opened (the output may already
  // hold a group of the same number before it).
  if (s == KOB_OK) s = usMANRechercheLgEtNbOctetsDejaCodes(out, pos_groupe, lg_groupe, nb_octets);
  return sortie("usMajZOutFact", s);
}

Statut usInitZoneCertif(uint8_t* buffer, uint64_t offset, const uint8_t* v1, const uint8_t* v2,
                        const uint8_t* v3, uint8_t marque1, uint8_t marque2, uint8_t drapeau) {
  KOB_GARDE();
  if (buffer == nullptr) return KOB_ERR_ZONE;
  // The offset is the start of a record, so the buffer must hold offset + 128 bytes. Bytes 0 to 95
  // are kept.
  uint8_t* z = buffer + offset;
  std::memset(z + 96, 0xFF, 4);
  // An absent value is written as 0xFF bytes. v1 and v2 must supply 4 bytes each, v3 only 2.
  if (v1 != nullptr) std::memcpy(z + 100, v1, 4); else std::memset(z + 100, 0xFF, 4);
  if (v2 != nullptr) std::memcpy(z + 104, v2, 4); else std::memset(z + 104, 0xFF, 4);
  std::memset(z + 108, 0xFF, 12);
  if (v3 != nullptr) std::memcpy(z + 120, v3, 2); else std::memset(z + 120, 0xFF, 2);
  z[122] = 0;
  // The two marks are stored in reverse order of the parameters: marque2 at 123, marque1 at 124.
  // Bytes 125 and 126, which the encryption control reads, are not touched.
  z[POS_MARQUE_SECOND] = marque2;
  z[POS_MARQUE_PREMIER] = marque1;
  // For another value the byte keeps what it held; it is not cleared.
  if (drapeau == 1) z[POS_DRAPEAU_CERTIF] = 3;
  return KOB_OK;
}

// ---- Digests and traces ----------------------------------------------------------------------

void SHA_Condensat(const uint8_t* donnees, uint64_t lg, uint8_t* condensat) {
  // No status is returned: a failure shows only as a digest of zeros and an error trace. The
  // buffer must hold the 20 bytes of a SHA-1, and null data is accepted when the length is 0.
  if (condensat == nullptr) return;
  std::span<uint8_t, thelvane::cryptographie::TAILLE_SHA1> c(condensat,
                                                             thelvane::cryptographie::TAILLE_SHA1);
  if ((donnees == nullptr && lg != 0) ||
      !thelvane::cryptographie::sha1({donnees, static_cast<std::size_t>(lg)}, c)) {
    std::memset(condensat, 0, thelvane::cryptographie::TAILLE_SHA1);
    tracer(MODULE, NIVEAU_ERREUR, "SHA_Condensat en erreur");
  }
}

}  // namespace kob
