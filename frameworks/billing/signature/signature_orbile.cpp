// The patient card's signature of an invoice (KOB_SignerFactureOrbile, see signature_orbile.h).
#include "signature_orbile.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "allocation_kob.h"
#include "api_mgc.h"
#include "authentification_orbile.h"
#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "cp1252.h"
#include "enregistrements_b2.h"
#include "gestion_cartes.h"
#include "lecteur_parc.h"
#include "masquage_factures.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "services_signature.h"
#include "signature_cartes.h"

using namespace thelvane::cp1252;

namespace kob {

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
constexpr const char* NOM = "KOB_SignerFactureOrbile";
constexpr std::size_t LG_NOM_LECTEUR = 256;
// One flux type byte followed by the 13 characters of the NIR; usSFO_lireFact builds it and two
// parts are compared on all 14 bytes.
constexpr std::size_t LG_REFERENCE = 14;  // flux type + NIR
// Counted from the start of the part, so from its first record, whereas the positions 120, 124 and
// 125 below are counted from the start of the type-5 record.
constexpr uint64_t POS_NIR = 11;
constexpr uint64_t LG_NIR = 13;
constexpr uint64_t POS_MARQUE_SIGNATURE = 124;
constexpr uint64_t POS_MARQUE_CHIFFREMENT = 125;
constexpr uint64_t POS_INFOS_CARTE = 120;
constexpr uint8_t MARQUE_SIGNEE = 0x7E;
constexpr char OPERATION_SIGNATURE_ASSURE = '3';
constexpr uint16_t OPERATION_CHECKSUM = 256;
constexpr Statut ERR_ALLOCATION_PARTIE = 0x0002;
constexpr Statut ERR_HMAC = 0x0001;
// Internal: the patient card left the session of the control's kept read (never returned).
constexpr Statut ERR_SESSION_CHANGEE = 0xFB7E;
// Card kinds of the request "TYPE_CARTE".
constexpr uint16_t CARTE_IGEA = 1;
constexpr uint16_t CARTE_SCOT = 2;
constexpr uint16_t CARTE_ORBILE2 = 3;

// State of one attempt. tEntree owns a private copy of the input zone; tSortie owns the output
// block until usSFO_remplirDonneesDeSorties hands it to the caller. The serial number and the flux
// type are filled by the card control, then used for the certification zone and for the flux
// check.
struct SFO_DATA {
  char pcNomRessourceLecteur[LG_NOM_LECTEUR] = {};
  uint8_t aucNumSerie[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  char cTypeFluxCarte = 0;
  FSE_DRE tEntree{};
  FSE_DRE tSortie{};
};

// Work area of one part. pucFacture is the part's working copy, owned here and released by
// usSFO_libererSgnData.
struct SgnData {
  SFO_DATA* ptd = nullptr;
  uint8_t* pucFacture = nullptr;
  uint64_t ulLgFacture = 0;  // the part's length plus 128
  // Holds two things in turn: the SHA-256 digest sent to the card, then the card's cryptogram,
  // zero-padded, which overwrites it.
  uint8_t aucCondensat[32] = {};
  uint16_t usLgCryptogramme = 0;
  char acCondensatHexa[97] = {};
  uint8_t ucIdSignature = 0;
  char acNomSDO1[9] = {};
  char acNomSDO2[9] = {};
  // 0xFFFF means that the card gave no usable information; that value is then what goes into the
  // type-5 record.
  uint16_t usInfosCarte = 0xFFFF;
  // '1' to '4' once the card's kind is known. It stays 0 for an unknown kind, which
  // usSFO_mgcSignOrb turns into an error.
  char cTypeMasque = 0;
  uint8_t aucHmac[LG_HMAC] = {};
  uint32_t ulLgHmac = 0;
};

// Passed as the untyped context of the per-part callbacks. entrees[0] serves the FSE and
// entrees[1] the DRE.
struct Contexte {
  SFO_DATA* ptd;
  SgnData* entrees;  // two: FSE, DRE
};

// "<name> >> IN" and "<name> << OUT" around each step.
class Etape {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; string literals do.
  // The destructor writes the OUT trace on early returns too.
  explicit Etape(const char* nom) : nom_(nom) { tracer(MODULE, NIVEAU_DEBUG, "%s >> IN", nom_); }
  ~Etape() { tracer(MODULE, NIVEAU_DEBUG, "%s << OUT", nom_); }

 private:
  const char* nom_;
};

// ulMot1 is set by usSFO_ctrlFactIn and is relative to the start of the part, so the same offset
// is valid in the input and in the working copy. With the type-5 record second, it is 128.
uint64_t offset_type5(const KOB_FACT* f) { return f->ulMot1; }

// Resets the structure by plain assignment and frees nothing, so it must run before any block is
// attached to it.
Statut usInit_SFO_DATA(SFO_DATA* ptd) {
  Etape e("usInit_SFO_DATA");
  if (ptd == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ptd = NULL");
    return KOB_ERR_ZONE;
  }
  *ptd = SFO_DATA{};
  usInit_FSE_DRE(&ptd->tEntree);
  usInit_FSE_DRE(&ptd->tSortie);
  return KOB_OK;
}

// Reads the first block of the matrix only. That is enough because usSFO_ctrlEntrees copies the
// whole input into a single block.
const uint8_t* debut_partie(const KOB_FACT* f) {
  return *f->ptZData->TZData + f->tPosChamp2.szPosDansMatrice;
}

// Checks one input part and records where its type-5 record lies, which the signing step relies
// on. The order decides which status the caller gets: type-5 record missing, length not a multiple
// of 128, not ciphered, already signed, then the general integrity check.
Statut usSFO_ctrlFactIn(void* argument, void*) {
  Etape e("usSFO_ctrlFactIn");
  auto* f = static_cast<KOB_FACT*>(argument);
  if (f == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "pFact = NULL");
    return KOB_ERR_ZONE;
  }
  const char* description = decrireTypeFacture(static_cast<uint8_t>(f->cTypeFact));
  tracer(MODULE, NIVEAU_DEBUG, "usSFO_ctrlFact(%s)", description);
  // A copy, so that the search moves this position and leaves the part's own start untouched.
  PositionZData pos = f->tPosChamp2;
  Statut s = usRechercheTypeB2(*f->ptZData, f->ulLgChamp2, "5 ", &pos);
  if (s != KOB_OK) return s;
  f->ulMot1 = pos.szPosDansMatrice - f->tPosChamp2.szPosDansMatrice;
  if (f->ulLgChamp2 % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "La taille de la %s n'est pas multiple de 128", description);
    return KOB_FACT_NON_INTEGRE;
  }
  const uint8_t* e5 = debut_partie(f) + f->ulMot1;
  const uint8_t marque_signature = e5[POS_MARQUE_SIGNATURE];
  // The ciphering mark takes two bytes, and either one being non-zero is enough: 0x01 0x00 counts
  // as ciphered. The part must also contain a 'C' record to be accepted below.
  const bool chiffree = e5[POS_MARQUE_CHIFFREMENT] != 0 || e5[POS_MARQUE_CHIFFREMENT + 1] != 0;
  PositionZData c = f->tPosChamp2;
  if (usRechercheTypeB2SansCompl(*f->ptZData, f->ulLgChamp2, 'C', &c) != KOB_OK || !chiffree) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : %s non chiffrée"_w1252.c_str(), description);
    return KOB_ERR_FACT_NON_CHIFFREE;
  }
  // Any non-zero mark refuses the part, not only 0x7E. Since signing writes 0x7E here, feeding a
  // signed invoice back in ends at this test.
  if (marque_signature != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "Erreur : %s déjà hachée ou signée"_w1252.c_str(), description);
    return KOB_FACT_DEJA_SIGNEE;
  }
  return usEstFactIntegre(static_cast<uint8_t>(f->cTypeFact), *f->ptZData, f->tPosChamp2, f->ulLgChamp2);
}

// Validates the arguments, copies the input, locates the parts and checks each one. On failure the
// copy stays in ptd->tEntree, and signer_une_fois releases it.
Statut usSFO_ctrlEntrees(SFO_DATA* ptd, const char* pcNom, const uint8_t* pZDataIn, uint64_t szTaille,
                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Etape e("usSFO_ctrlEntrees");
  // The outputs are checked and cleared first: every later failure leaves them cleared, and the
  // frame's reset never meets a caller's stale pointer.
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s != KOB_OK) return s;
  if ((s = usIAChaineVideSiEntreeNulle(pcNom, ptd->pcNomRessourceLecteur, LG_NOM_LECTEUR)) != KOB_OK) return s;
  if ((s = usIAControleParametresEntreeMono(pZDataIn, szTaille)) != KOB_OK) return s;
  FSE_DRE& in = ptd->tEntree;
  // The later steps work on this copy and never write to the caller's buffer. It has to live until
  // the output is built, because field 1 of each group is copied from it.
  in.pucBloc = static_cast<uint8_t*>(allouer(szTaille));
  if (in.pucBloc == nullptr) return KOB_ERR_MEMOIRE;
  std::memcpy(in.pucBloc, pZDataIn, szTaille);
  in.szTailleBloc = szTaille;
  s = usRechercheFSE_DRE(in.tZData, &in.ucTypeFact, &in.tFSE.tPosChamp2, &in.tFSE.ulLgChamp2,
                         &in.tDRE.tPosChamp2, &in.tDRE.ulLgChamp2);
  if (s != KOB_OK) return s;
  return usSurFseEtOuDre(in.ucTypeFact, &in.tFSE, &in.tDRE, 0, &usSFO_ctrlFactIn, ptd);
}

// Fills exactly LG_REFERENCE bytes without a terminator, for example 'T' then 1850575123456.
void usSFO_lireFact(const KOB_FACT* f, uint8_t* reference) {
  const uint8_t* p = debut_partie(f);
  reference[0] = p[POS_TYPE_FLUX_B2];
  std::memcpy(reference + 1, p + POS_NIR, LG_NIR);
}

// Runs the card control for one reference. The NIR is copied into a buffer one byte longer so that
// it ends with a zero. The control leaves the card's flux type and serial number in ptd.
Statut controler_carte(SFO_DATA* ptd, const uint8_t* reference) {
  char travail1[LG_NOM_LECTEUR] = {};
  char travail2[LG_NOM_LECTEUR] = {};
  char nir[LG_NIR + 1] = {};
  std::memcpy(nir, reference + 1, LG_NIR);
  return usControlesSecurisationOrbile(travail1, ptd->pcNomRessourceLecteur, travail2, nir,
                                       &ptd->cTypeFluxCarte, ptd->aucNumSerie);
}

// Checks that the card matches the invoice. The card is controlled with the FSE's reference, or
// the DRE's when there is no FSE, and a second time only when both parts are present and their
// references differ.
Statut usSFO_ctrlCarteOrbile(SFO_DATA* ptd) {
  Etape e("usSFO_ctrlCarteOrbile");
  const FSE_DRE& in = ptd->tEntree;
  const uint8_t type = in.ucTypeFact;
  uint8_t ref_fse[LG_REFERENCE] = {};
  uint8_t ref_dre[LG_REFERENCE] = {};
  if (type == '1' || type == '3') usSFO_lireFact(&in.tFSE, ref_fse);
  if (type == '2' || type == '3') usSFO_lireFact(&in.tDRE, ref_dre);
  Statut s = controler_carte(ptd, type == '2' ? ref_dre : ref_fse);
  if (s == KOB_OK && type == '3' && std::memcmp(ref_fse, ref_dre, LG_REFERENCE) != 0)
    s = controler_carte(ptd, ref_dre);
  if (s != KOB_OK) return s;
  // The status of this trace is kept: a failure here skips the flux checks and stops the
  // signature.
  s = usTraceNumSerieCarte("orbile", ptd->cTypeFluxCarte, ptd->aucNumSerie);
  // Both parts are compared with the single flux type left by the last card control, so an FSE and
  // a DRE with different flux types cannot both pass.
  const auto flux = [&](const uint8_t* ref, uint8_t partie) -> Statut {
    if (static_cast<char>(ref[0]) == ptd->cTypeFluxCarte) return KOB_OK;
    tracer(MODULE, NIVEAU_ERREUR, "Type de flux '%c' dans la %s incompatible avec la carte orbile de type '%c'",
           ref[0], decrireTypeFacture(partie), ptd->cTypeFluxCarte);
    return KOB_ERR_TYPE_FLUX_CARTE;
  };
  if (s == KOB_OK && (type == '1' || type == '3')) s = flux(ref_fse, '1');
  if (s == KOB_OK && (type == '2' || type == '3')) s = flux(ref_dre, '2');
  return s;
}

// One item of what the card was asked (as MGC_InfosCarte answers it), its answer kept as bytes.
struct Reponse {
  // 0xFFFF stands for an item with no answer yet; donnees is filled only when the status is 0.
  uint16_t statut = 0xFFFF;
  std::string donnees;
};

// Reads two bytes in the machine's own order: 0x34 0x12 gives 0x1234 on a little-endian machine.
// One byte is widened, an empty answer gives 0, and bytes after the second are ignored, so the
// caller checks the length first.
uint16_t valeur16(const std::string& d) {
  uint16_t v = 0;
  if (d.size() >= 2)
    std::memcpy(&v, d.data(), 2);
  else if (d.size() == 1)
    v = static_cast<uint8_t>(d[0]);
  return v;
}

// The cryptogram and the card's kind, chip embedding number and mother key's name, in one
// connection to the card (carte::signatureOrbileSessionMGC), as the two requests of the card's
// information around the cryptogram would answer them; the session of the control's kept read
// checked in that connection (ERR_SESSION_CHANGEE when the card left it).
Statut cryptogramme_et_infos(SgnData* sd, uint8_t* resultat, uint16_t* lg, uint8_t* aes, Reponse* r) {
  carte::SignatureOrbileSession p;
  p.nom = sd->ptd->pcNomRessourceLecteur;
  p.objet = sd->acNomSDO1;
  p.objet_aes = sd->acNomSDO2;
  // The digest is passed by address; aucCondensat must not be reused before the call below
  // returns.
  p.donnees = sd->aucCondensat;
  p.lg_donnees = sizeof sd->aucCondensat;
  p.operation = OPERATION_CHECKSUM;
  p.attendue = session_patient_a_confirmer();
  const Statut s = carte::signatureOrbileSessionMGC(&p);
  // Tested before the other outcomes because this status must reach signer unchanged to trigger a
  // new attempt.
  if (s == 0 && p.session_changee) return ERR_SESSION_CHANGEE;
  if (s != 0 && p.statut_genre == 0) {
    // The card's kind was read: the card refused or did not give the cryptogram itself, and the
    // trace names that call, not the kind's.
    tracer(MODULE, NIVEAU_ERREUR, "Type de carte non trouve. MGC_CalculerCryptogrammeOrbile retourne 0x%x", s);
    return KOB_ERR_CRYPTOGRAMME_ORBILE;
  }
  if (s != 0 || p.statut_genre != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "TYpe de carte non trouve. MGC_InfosCarte retourne 0x%x", s != 0 ? s : p.statut_genre);
    return KOB_ERR_CRYPTOGRAMME_ORBILE;
  }
  if (p.lg_cryptogramme > LG_CRYPTOGRAMME_TYPE_D) {
    // The D record holds 16 bytes: a longer cryptogram cannot be carried and is never cut.
    tracer(MODULE, NIVEAU_ERREUR, "Cryptogramme de %u octets, plus long que les %u du type D", p.lg_cryptogramme,
           static_cast<unsigned>(LG_CRYPTOGRAMME_TYPE_D));
    return KOB_ERR_CRYPTOGRAMME_ORBILE;
  }
  std::memcpy(resultat, p.cryptogramme, p.lg_cryptogramme);
  *lg = p.lg_cryptogramme;
  *aes = p.aes;
  // Only the low byte of the kind is significant. It is written explicitly into the first byte, so
  // the switch in usSFO_mgcSignOrb sees the same value whatever the byte order: 0x0103 is read as
  // 3.
  const uint8_t genre = static_cast<uint8_t>(p.genre);
  r[0].statut = 0;
  r[0].donnees.assign(reinterpret_cast<const char*>(&p.genre), 2);
  r[0].donnees[0] = static_cast<char>(genre);
  // A failure of one of these two items does not fail the call. Its status is passed on, and it
  // matters only if the card's kind needs that item.
  r[1].statut = p.statut_encarteur;
  if (p.statut_encarteur == 0) r[1].donnees.assign(reinterpret_cast<const char*>(&p.encarteur), 2);
  r[2].statut = p.statut_cle;
  if (p.statut_cle == 0) r[2].donnees.assign(reinterpret_cast<const char*>(p.cle), p.lg_cle);
  return KOB_OK;
}

// Replaces the digest in sd by the card's cryptogram, then derives the mask type and the card
// information from the card's kind. A missing key name or chip embedding number is traced and the
// signature goes on with 0xFFFF, but an answer that is present and malformed is an error.
Statut usSFO_mgcSignOrb(SgnData* sd) {
  Etape e("usSFO_mgcSignOrb");
  sd->usInfosCarte = 0xFFFF;
  uint8_t resultat[LG_CRYPTOGRAMME_TYPE_D + 1] = {};
  uint16_t lg = 0;
  uint8_t aes = 0;
  Reponse r[3];
  const Statut carte = cryptogramme_et_infos(sd, resultat, &lg, &aes, r);
  // Returned before the conversion of status codes, so that signer can still recognise it.
  if (carte == ERR_SESSION_CHANGEE) return carte;
  uint8_t type_conv = 0;
  Statut s = usConverCodeRetourMGC(carte, &type_conv);
  if (s != KOB_OK) return s;
  // The whole 32 bytes are cleared first, so that no digest byte remains after a shorter
  // cryptogram. The copy fits, since the length was limited to 16.
  std::memset(sd->aucCondensat, 0, sizeof sd->aucCondensat);
  std::memcpy(sd->aucCondensat, resultat, lg);
  sd->usLgCryptogramme = lg;
  if (r[0].statut != 0) tracer(MODULE, NIVEAU_ERREUR, "MGC_InfosCarte(TypeCarte) usResultat = 0x%04x", r[0].statut);
  const uint16_t genre = r[0].donnees.empty() ? 0xFFFF : static_cast<uint8_t>(r[0].donnees[0]);
  s = KOB_OK;
  switch (genre) {
    case CARTE_ORBILE2: {
      // The AES indicator returned with the cryptogram separates the two masks of this card kind.
      sd->cTypeMasque = aes == 1 ? '4' : '3';
      if (r[2].statut != 0) {
        tracer(MODULE, NIVEAU_ERREUR, "MGC_InfosCarte(NOM_CLE_MERE) usResultat = 0x%04x", r[2].statut);
        break;
      }
      const std::string& nom = r[2].donnees;
      const std::size_t n = nom.size();
      // Characters 2, n-2, n-1 and n of the key's name, as four hexadecimal digits.
      char hexa[5] = {};
      unsigned valeur = 0;
      // For the name K10ABC, n is 6 and the characters taken are 1, A, B and C, which give 0x1ABC.
      // A shorter name leaves hexa empty and is refused below.
      if (n >= 4) {
        hexa[0] = nom[1];
        hexa[1] = nom[n - 3];
        hexa[2] = nom[n - 2];
        hexa[3] = nom[n - 1];
      }
      char* fin = nullptr;
      valeur = static_cast<unsigned>(std::strtoul(hexa, &fin, 16));
      // strtoul accepts a leading sign or space, and stops silently at the first character that is
      // not a digit. Hence the explicit tests, and the check that all four characters were
      // consumed.
      if (n < 4 || fin != hexa + 4 || hexa[0] == '+' || hexa[0] == '-' || hexa[0] == ' ') {
        tracer(MODULE, NIVEAU_ERREUR, "Nom de cle mere inexploitable pour les infos carte");
        s = KOB_ERR_ZONE;
      } else {
        sd->usInfosCarte = static_cast<uint16_t>(valeur);
      }
      break;
    }
    case CARTE_SCOT:
      sd->cTypeMasque = '1';
      if (r[1].statut != 0) {
        tracer(MODULE, NIVEAU_ERREUR, "MGC_InfosCarte(NUM ENCARTEUR) usResultat = 0x%04x", r[1].statut);
      } else if (r[1].donnees.size() > 2) {
        tracer(MODULE, NIVEAU_ERREUR, "Numero d encarteur de plus de 2 octets");
        s = KOB_ERR_ZONE;
      } else {
        sd->usInfosCarte = valeur16(r[1].donnees);
      }
      break;
    case CARTE_IGEA:
      sd->cTypeMasque = '2';
      sd->usInfosCarte = 0;
      break;
    // s stays KOB_OK here, but cTypeMasque is still 0, so the range test after the switch rejects
    // the card.
    default:
      tracer(MODULE, NIVEAU_ERREUR, "MGC_InfosCarte usResultat = 0x%04x, valeur:%d", r[0].statut, genre);
      break;
  }
  if (s != KOB_OK) return s;
  static const char* const noms[] = {"SCOTT", "IGEA", "ORBILE2", "ORBILE2 AES"};
  // This test also protects the index into noms: '1' maps to entry 0 and '4' to entry 3.
  if (sd->cTypeMasque < '1' || sd->cTypeMasque > '4') {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : type de masque inconnu");
    return KOB_ERR_ZONE;
  }
  tracer(MODULE, NIVEAU_DEBUG, "Type de masque : %s", noms[sd->cTypeMasque - '1']);
  char hexa[8] = {};
  std::snprintf(hexa, sizeof hexa, "%04X", sd->usInfosCarte);
  tracer(MODULE, NIVEAU_DEBUG, "Infos carte: %s", hexa);
  return KOB_OK;
}

// Writes the D record just after the part's records, in the 128 bytes reserved by
// usSFO_initFactSortieAvecEntree. Its content is the mask type, then the cryptogram padded with
// zeros to 16 bytes: an 8-byte checksum is followed by 8 zero bytes.
Statut usSFO_remplirTypeD(SgnData* sd, uint64_t ulLgPartie) {
  Etape e("usSFO_remplirTypeD");
  uint8_t complement[1 + LG_CRYPTOGRAMME_TYPE_D] = {};
  complement[0] = static_cast<uint8_t>(sd->cTypeMasque);
  std::memcpy(complement + 1, sd->aucCondensat, sd->usLgCryptogramme);
  uint64_t taille = 0;
  return usCreeTypes('D', complement, sizeof complement, nullptr, 0, sd->pucFacture + ulLgPartie, &taille);
}

// Makes the working copy of the part with one extra zeroed record for the D record, so 1280 bytes
// become 1408, and finds the names of the card's security objects for this part.
Statut usSFO_initFactSortieAvecEntree(SgnData* sd, const KOB_FACT* f, uint8_t id) {
  Etape e("usSFO_initFactSortieAvecEntree");
  sd->pucFacture = static_cast<uint8_t*>(allouer(f->ulLgChamp2 + LG_B2));
  if (sd->pucFacture == nullptr) return ERR_ALLOCATION_PARTIE;
  sd->ulLgFacture = f->ulLgChamp2 + LG_B2;
  sd->ucIdSignature = id;
  const Statut s = usIdSigToNomSDO(id, sd->acNomSDO1, sd->acNomSDO2);
  std::memcpy(sd->pucFacture, debut_partie(f), f->ulLgChamp2);
  std::memset(sd->pucFacture + f->ulLgChamp2, 0, LG_B2);
  return s;
}

// Must run while the part is masked and before the D record exists: only the ulLgPartie bytes of
// the original records are hashed. The 32 bytes give 64 hexadecimal digits, within
// acCondensatHexa.
Statut usCalculerHashSignatureOrbile(SgnData* sd, uint64_t ulLgPartie) {
  Etape e("usCalculerHashSignatureOrbile");
  SHA256_Condensat(sd->pucFacture, ulLgPartie, sd->aucCondensat);
  bin2Hexa(sd->aucCondensat, sizeof sd->aucCondensat, sd->acCondensatHexa, 96, 1);
  tracer(MODULE, NIVEAU_DEBUG, "Hash de la signature orbile: %s", sd->acCondensatHexa);
  return KOB_OK;
}

// Signs one part, in an order that matters: certification zone, masking, digest, card, D record,
// unmasking, card information, HMAC. The digest therefore covers the serial number and the
// signature mark, while the HMAC covers the final unmasked records.
Statut usSFO_signerFact(void* argument, void* contexte) {
  Etape e("usSFO_signerFact");
  auto* ctx = static_cast<Contexte*>(contexte);
  auto* f = static_cast<KOB_FACT*>(argument);
  if (ctx == nullptr || ctx->entrees == nullptr) {
    tracer(MODULE, NIVEAU_ERREUR, "ptSgnData = NULL");
    return KOB_ERR_ZONE;
  }
  if (f == nullptr) return KOB_ERR_ZONE;
  // Each type other than '1' is handled as the DRE; the identifier also selects the entry, 1
  // giving entrees[0].
  const uint8_t id = f->cTypeFact == '1' ? 1 : 2;
  SgnData* sd = &ctx->entrees[id - 1];
  Statut s = usSFO_initFactSortieAvecEntree(sd, f, id);
  if (s != KOB_OK) return s;
  const uint64_t lg = f->ulLgChamp2;
  s = usInitZoneCertif(sd->pucFacture, offset_type5(f), nullptr, ctx->ptd->aucNumSerie, nullptr, MARQUE_SIGNEE, 0, 0);
  if (s != KOB_OK) return s;
  uint8_t masque = 0;
  s = usMasquageFactures(OPERATION_SIGNATURE_ASSURE, id, sd->pucFacture, lg, MODE_MASQUER, OPTION_MARQUE_1, &masque);
  if (s != KOB_OK) return s;
  s = usCalculerHashSignatureOrbile(sd, lg);
  if (s == KOB_OK) s = usSFO_mgcSignOrb(sd);
  if (s == KOB_OK) s = usSFO_remplirTypeD(sd, lg);
  // The masked bytes go back whatever happened: the masking holds them until then.
  uint8_t demasque = 0;
  const Statut d = usMasquageFactures(OPERATION_SIGNATURE_ASSURE, id, sd->pucFacture, lg, MODE_DEMASQUER,
                                      OPTION_MARQUE_1, &demasque);
  // The first failure wins; the unmasking status is used only when the signature itself succeeded.
  if (s == KOB_OK) s = d;
  if (s != KOB_OK) return s;
  {
    Etape z("usSFO_majZCert");
    uint8_t* e5 = sd->pucFacture + offset_type5(f);
    // High byte first: 0x1ABC is stored as 0x1A then 0xBC. The value comes with the card's answer,
    // so it can only be written after the digest was taken.
    e5[POS_INFOS_CARTE] = static_cast<uint8_t>(sd->usInfosCarte >> 8);
    e5[POS_INFOS_CARTE + 1] = static_cast<uint8_t>(sd->usInfosCarte);
  }
  sd->ulLgHmac = 0;
  // Last step, over the records plus the D record. Any later change to pucFacture would make this
  // HMAC wrong.
  if (usCalculerHMAC(sd->pucFacture, sd->ulLgFacture, sd->aucHmac, &sd->ulLgHmac) != KOB_OK) return ERR_HMAC;
  return KOB_OK;
}

Statut usSFO_signer(Contexte* ctx) {
  Etape e("usSFO_signer");
  // The links must be set before the callback runs, because the card call reads the reader's name
  // through sd->ptd.
  for (int i = 0; i < 2; ++i) ctx->entrees[i].ptd = ctx->ptd;
  FSE_DRE& in = ctx->ptd->tEntree;
  return usSurFseEtOuDre(in.ucTypeFact, &in.tFSE, &in.tDRE, 0, &usSFO_signerFact, ctx);
}

Statut usSFO_creerFactSortie(void* argument, void* contexte) {
  Etape e("usSFO_creerFactSortie");
  auto* ctx = static_cast<Contexte*>(contexte);
  auto* f = static_cast<KOB_FACT*>(argument);
  if (f == nullptr || ctx == nullptr) return KOB_ERR_ZONE;
  SgnData* sd = &ctx->entrees[f->cTypeFact == '1' ? 0 : 1];
  FSE_DRE& in = ctx->ptd->tEntree;
  FSE_DRE& out = ctx->ptd->tSortie;
  PositionZData& fin = out.tFSE.tPosChamp2;  // the end of the output data
  PositionZData groupe{};
  PositionZData champ{};
  // Gives the empty fields a valid address to go with their zero length.
  static const uint8_t vide = 0;
  Statut s = usMANAddGroupeDataOut(f->usIdGroupe, &fin, &groupe, &champ, out.tZData);
  PositionZData p1{};
  uint64_t lg1 = 0;
  if (s == KOB_OK) s = usMANGetAdresseChamp(f->usIdGroupe, 1, 1, in.tZData, &p1, &lg1);
  // An empty field 1 is still written, so that the records remain field 2 and the HMAC field 3.
  if (s == KOB_OK)
    s = lg1 > 0 ? usMANAddChampDataInDansDataOut(p1, lg1, 0, 0, 0, in.tZData, out.tZData, groupe, &champ, &fin)
                : usMANAddSegmentDansDataOut(&vide, 0, 0, 0, 0, &champ, out.tZData, groupe, &fin);
  if (s == KOB_OK)
    s = usMANAddSegmentDansDataOut(sd->pucFacture, sd->ulLgFacture, 0, 0, 0, &champ, out.tZData, groupe, &fin);
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(sd->aucHmac, sd->ulLgHmac, 0, 0, 0, &champ, out.tZData, groupe, &fin);
  // Field 4 is written empty whatever the input held there.
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(&vide, 0, 0, 0, 0, &champ, out.tZData, groupe, &fin);
  return s;
}

Statut usSFO_allouerSortie(SFO_DATA* ptd) {
  Etape e("usSFO_allouerSortie");
  const uint8_t type = ptd->tEntree.ucTypeFact;
  // Each part grows by 130 bytes at most: 128 for the D record, and one more for each of the field
  // and group lengths when their coding widens. Going from 511 to 512 records takes the field from
  // 65408 to 65536 bytes, which no longer fits in two bytes.
  const uint64_t taille = ptd->tEntree.szTailleBloc + (type == '3' ? 260 : 130);
  ptd->tSortie.pucBloc = static_cast<uint8_t*>(allouer_zero(taille));
  if (ptd->tSortie.pucBloc == nullptr) return KOB_ERR_MEMOIRE;
  ptd->tSortie.szTailleBloc = taille;
  ptd->tSortie.ucTypeFact = type;
  return KOB_OK;
}

Statut usSFO_creerDonneesDeSortie(Contexte* ctx) {
  Etape e("usSFO_creerDonneesDeSortie");
  FSE_DRE& in = ctx->ptd->tEntree;
  // Puts the shared write position back at the start of the block before the first group.
  ctx->ptd->tSortie.tFSE.tPosChamp2 = {};
  return usSurFseEtOuDre(in.ucTypeFact, &in.tFSE, &in.tDRE, 0, &usSFO_creerFactSortie, ctx);
}

// Gives the caller the block and the size really written, which may be less than the size
// allocated. A full block ends at index 1, position 0, and the product still gives its full size.
Statut usSFO_remplirDonneesDeSorties(SFO_DATA* ptd, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Etape e("usSFO_remplirDonneesDeSorties");
  // A block filled to its last byte leaves the end at the start of the block after it.
  const PositionZData& fin = ptd->tSortie.tFSE.tPosChamp2;
  *pszTailleDataOut = fin.usIndiceMatrice * ptd->tSortie.szTailleBloc + fin.szPosDansMatrice;
  *pZDataOut = ptd->tSortie.pucBloc;
  // The block now belongs to the caller, who releases it with KOB_LibererZoneMem; clearing the
  // pointer keeps usSFO_libererSortie from freeing it.
  ptd->tSortie.pucBloc = nullptr;
  ptd->tSortie.szTailleBloc = 0;
  return KOB_OK;
}

Statut usSFO_libererSortie(SFO_DATA* ptd) {
  Etape e("usSFO_libererSortie");
  liberer(ptd->tSortie.pucBloc);
  ptd->tSortie.pucBloc = nullptr;
  return KOB_OK;
}

Statut usLibererMem_SFO_DATA(SFO_DATA* ptd) {
  Etape e("usLibererMem_SFO_DATA");
  liberer(ptd->tEntree.pucBloc);
  ptd->tEntree.pucBloc = nullptr;
  return KOB_OK;
}

// Runs after success as well as failure, once the output has been built from these buffers.
Statut usSFO_libererSgnData(SgnData* entrees) {
  Etape e("usSFO_libererSgnData");
  for (int i = 0; i < 2; ++i) {
    liberer(entrees[i].pucFacture);
    entrees[i].pucFacture = nullptr;
  }
  return KOB_OK;
}

// Makes one complete attempt: arguments and parts, card, signature, output block, groups,
// hand-over. Each step runs only if the previous one succeeded, and a failure releases both the
// input copy and the output block. All state is local, so a second attempt inherits nothing from
// the first.
Statut signer_une_fois(const char* pcNom, const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                       uint64_t* pszTailleDataOut) {
  SFO_DATA donnees;
  SgnData entrees[2];
  Contexte ctx{&donnees, entrees};
  Statut s = usInit_SFO_DATA(&donnees);
  if (s == KOB_OK) s = usSFO_ctrlEntrees(&donnees, pcNom, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usSFO_ctrlCarteOrbile(&donnees);
  if (s == KOB_OK) s = usSFO_signer(&ctx);
  if (s == KOB_OK) s = usSFO_allouerSortie(&donnees);
  if (s == KOB_OK) s = usSFO_creerDonneesDeSortie(&ctx);
  if (s == KOB_OK) s = usSFO_remplirDonneesDeSorties(&donnees, pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usLibererMem_SFO_DATA(&donnees);
  if (s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "%s usResultat = 0x%04x", NOM, s);
    usSFO_libererSortie(&donnees);
    usLibererMem_SFO_DATA(&donnees);
  }
  usSFO_libererSgnData(entrees);
  tracer(MODULE, NIVEAU_INFO, "%s usResultat = 0x%04x", NOM, s);
  return s;
}

// The card's session behind the control's kept read is checked in the cryptogram's own
// connection: when the card left it (taken out, another card), its read is forgotten and the
// whole signature made again, the card then read.
Statut signer(const char* pcNom, const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
              uint64_t* pszTailleDataOut) {
  Statut s = KOB_OK;
  {
    // The inner block ends the deferred confirmation before any second attempt.
    const ConfirmationDiffereePatient differee;
    s = signer_une_fois(pcNom, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
  }
  if (s != ERR_SESSION_CHANGEE) return s;
  tracer(MODULE, NIVEAU_DEBUG, "Carte assure changee depuis sa lecture gardee : nouvelle lecture");
  oublier_lecture_patient();
  // There is one new attempt at most. The first one handed over no block, since it failed before
  // the output was allocated.
  s = signer_une_fois(pcNom, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
  // Without a kept read nothing is left to confirm: the status is never the internal one.
  return s == ERR_SESSION_CHANGEE ? KOB_ERR_CRYPTOGRAMME_ORBILE : s;
}

}  // namespace

}  // namespace kob

uint16_t KOB_SignerFactureOrbile(const char* pcNomRessourceLecteur, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                 uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  return kob::operation(
      kob::NOM, [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] { return kob::signer(pcNomRessourceLecteur, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut); });
}
