// The digests of what an outside signer signs: KOB_CalculerHashFactureAssure,
// KOB_CalculerHashFacturePS and KOB_CalculerHashLot (see signature_externe.h).
#include <cstdio>
#include <cstring>

#include "cadre_operation.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "enregistrements_b2.h"
#include "liste_clefs.h"
#include "lot_externe.h"
#include "masquage_factures.h"
#include "portabilite.h"
#include "services_attendus.h"
#include "signature_externe.h"
#include "signature_orbile.h"

namespace kob {

using externe::Octets;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
// Offsets inside the type-5 record, counted from 0. The byte at 124 is marked by the insured
// person's digest and by the professional's in modes D and F; the byte at 123 takes the
// professional's mark in mode S, where 124 is already in use.
constexpr uint64_t POS_MARQUE_PS_S = 123;
constexpr uint64_t POS_MARQUE = 124;
constexpr uint64_t POS_CHIFFREMENT = 125;
constexpr uint64_t SUPPLEMENT_PAR_PARTIE = 34;

// One part being hashed.
struct PartieHash {
  uint16_t usIdGroupe = 0;
  uint8_t ucIndex = 0;          // 1 FSE, 2 DRE
  // Set once the controls, the digest and the HMAC have all succeeded; the output loop skips a
  // part without it.
  bool bPresente = false;
  Octets champ1;
  Octets enr;
  // HMAC of the records after usCalculHash has changed them, not the one read from the input.
  uint8_t aucHmac[LG_HMAC] = {};
  uint32_t ulLgHmac = 0;
  uint8_t aucCondensat[LG_CONDENSAT] = {};
};

}  // namespace

// Turns a decimal serial number into four bytes, high byte first. pucNumSerie is written on
// success alone, so a refused text leaves it unchanged.
Statut ConvNumSerOrb_AcciiDec2Hex(const char* pcTexte, uint8_t* pucNumSerie) {
  if (pcTexte == nullptr || pucNumSerie == nullptr || pcTexte[0] == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : num\xE9ro de s\xE9rie non num\xE9rique");
    return KOB_ERR_ARGUMENT;
  }
  // Every character is checked before any is converted, so a sign or a space is refused as well as
  // a letter.
  for (const char* c = pcTexte; *c != 0; ++c)
    if (*c < '0' || *c > '9') {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : num\xE9ro de s\xE9rie non num\xE9rique");
      return KOB_ERR_ARGUMENT;
    }
  // Leading zeros go first so that the count of digits below reflects the size of the number. A
  // text of zeros leaves nothing here and converts to 0.
  const char* chiffres = pcTexte;
  while (*chiffres == '0') ++chiffres;
  const std::size_t n = std::strlen(chiffres);
  // Two numbers of ten digits sort as text in the same order as by value, so strcmp is enough.
  // NUM_SERIE_ABSENT itself is accepted, which the professional's and batch entry points need when
  // they put it in place of a missing number.
  if (n > 10 || (n == 10 && std::strcmp(chiffres, NUM_SERIE_ABSENT) > 0)) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : num\xE9ro de s\xE9rie trop grand");
    return KOB_ERR_ARGUMENT;
  }
  uint64_t valeur = 0;
  for (const char* c = chiffres; *c != 0; ++c) valeur = valeur * 10 + static_cast<uint64_t>(*c - '0');
  // For example 1234567 is 0x0012D687 and gives 00 12 D6 87.
  for (int i = 0; i < 4; ++i) pucNumSerie[i] = static_cast<uint8_t>(valeur >> (8 * (3 - i)));
  return KOB_OK;
}

namespace {

// The controls of one part before its digest; the masking rule it takes.
Statut usControlesGpeFact_CHash(uint8_t ucUsage, ZData z, PositionZData groupe, PartieHash& p,
                                externe::Masquage& m, char* pcMode) {
  Octets hmac;
  Statut s = externe::champ_du_groupe(z, groupe, 1, p.champ1);
  if (s == KOB_OK) s = externe::champ_du_groupe(z, groupe, 3, hmac);
  if (s == KOB_OK) s = externe::champ_du_groupe(z, groupe, 2, p.enr);
  if (s != KOB_OK) return s;
  // Checked on the records as received, before any of their content is used and before
  // usCalculHash writes in them.
  if (!estHmacValide(p.enr.data(), p.enr.size(), hmac.data(), static_cast<uint32_t>(hmac.size()))) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : La facture n'est pas int\xE8gre");
    return KOB_FACT_NON_INTEGRE;
  }
  if (p.enr.size() % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : La taille de la facture n'est pas un multiple de 128");
    return KOB_FACT_NON_INTEGRE;
  }
  const int64_t o5 = externe::premier_type(p.enr.data(), p.enr.size(), '5');
  if (o5 < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 5 non trouv\xE9 dans la facture");
    return KOB_FACT_NON_INTEGRE;
  }
  const uint8_t* e5 = p.enr.data() + o5;
  // Either byte being non-zero is enough for the part to count as ciphered.
  if (e5[POS_CHIFFREMENT] == 0 && e5[POS_CHIFFREMENT + 1] == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Facture non chiffr\xE9""e");
    return KOB_ERR_FACT_NON_CHIFFREE;
  }
  // The search starts at the type-5 record, so a type C that comes before it does not count.
  if (externe::premier_type(p.enr.data(), p.enr.size(), 'C', static_cast<uint64_t>(o5)) < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type C non trouv\xE9 dans la facture");
    return KOB_ERR_FACT_NON_CHIFFREE;
  }
  *pcMode = 0;
  // The insured person's digest does not depend on the securing mode: *pcMode stays 0 and the byte
  // at 124 must still be zero.
  if (ucUsage == USAGE_HASH_ASSURE) {
    m = {'3', OPTION_MARQUE_1};
    if (e5[POS_MARQUE] != 0) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Facture d\xE9ja hach\xE9""e ou sign\xE9""e");
      return KOB_FACT_DEJA_SIGNEE;
    }
    return KOB_OK;
  }
  *pcMode = externe::mode_securisation(p.champ1);
  // The mode read from field 1 decides who must have acted before. In D and F nobody has, so 124
  // must be zero. In S the insured person's side comes first, so 124 must be set, a type D must
  // follow the type 5, and 123 must still be zero.
  switch (*pcMode) {
    case 'D':
    case 'F':
      m = {'5', OPTION_MARQUE_1};
      if (e5[POS_MARQUE] != 0) {
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Facture d\xE9ja hach\xE9""e ou sign\xE9""e");
        return KOB_FACT_DEJA_SIGNEE;
      }
      return KOB_OK;
    case 'S':
      m = {'3', OPTION_MARQUE_2};
      if (e5[POS_MARQUE] == 0) {
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Facture non sign\xE9""e par un support assur\xE9");
        return KOB_FACT_NON_SIGNEE_ASSURE;
      }
      if (externe::premier_type(p.enr.data(), p.enr.size(), 'D', static_cast<uint64_t>(o5)) < 0) {
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type D non trouv\xE9 dans la facture");
        return KOB_FACT_NON_SIGNEE_ASSURE;
      }
      // In mode S the mark at 124 is expected, so a repeat by the professional is detected at 123
      // instead.
      if (e5[POS_MARQUE_PS_S] != 0) {
        tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Facture d\xE9ja hach\xE9""e ou sign\xE9""e");
        return KOB_FACT_DEJA_SIGNEE;
      }
      return KOB_OK;
    default:
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Mode de s\xE9""curisation invalide");
      return KOB_ERR_ARGUMENT;
  }
}

// The certification zone written before hashing, then the digest of the masked part.
Statut usCalculHash(uint8_t ucUsage, char cMode, externe::Masquage m, PartieHash& p, const uint8_t* serie) {
  // Works on p.enr itself: the bytes written here are both hashed and sent out by
  // usMajZOutFactHash. The caller must have run the controls first, since the marks they test are
  // overwritten here.
  const int64_t o5 = externe::premier_type(p.enr.data(), p.enr.size(), '5');
  if (o5 < 0 || p.enr.empty()) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 5 non trouv\xE9 dans la facture");
    return KOB_FACT_NON_INTEGRE;
  }
  uint8_t* e5 = p.enr.data() + o5;
  // Bytes 96 to 99, 108 to 119 and 122 get the same values in every case; the branches below set
  // the serial numbers, bytes 120 and 121, and the marks.
  std::memset(e5 + 96, 0xFF, 4);
  std::memset(e5 + 108, 0xFF, 12);
  e5[122] = 0;
  if (ucUsage == USAGE_HASH_ASSURE) {
    // The insured person's serial number goes to 104 to 107, and the professional's place, 100 to
    // 103, is filled with 0xFF.
    std::memset(e5 + 100, 0xFF, 4);
    std::memcpy(e5 + 104, serie, 4);
    std::memset(e5 + 120, 0xFF, 2);
    e5[POS_MARQUE_PS_S] = 0;
    e5[POS_MARQUE] = MARQUE_HACHEE;
  } else if (cMode == 'S') {
    // Bytes 104 to 107, 120, 121 and 124 are left alone in this mode, because they belong to the
    // insured person's step that came before. Filling them as the last branch does would erase
    // that step's serial number and mark.
    std::memcpy(e5 + 100, serie, 4);
    e5[POS_MARQUE_PS_S] = MARQUE_HACHEE;
  } else {
    std::memcpy(e5 + 100, serie, 4);
    std::memset(e5 + 104, 0xFF, 4);
    std::memset(e5 + 120, 0xFF, 2);
    e5[POS_MARQUE_PS_S] = 0;
    e5[POS_MARQUE] = MARQUE_HACHEE;
  }
  // Comes last so that the digest is taken on the records with the zone and marks already written.
  return externe::condensat_masque(p.enr.data(), p.enr.size(), m, p.ucIndex, p.aucCondensat, nullptr);
}

// One output group: field 1, the records, their HMAC, the digest.
Statut usMajZOutFactHash(ZData z, PositionZData* fin, const PartieHash& p) {
  PositionZData pg{};
  PositionZData pc{};
  // An empty vector may give a null data pointer, so an empty field 1 is passed as this byte with
  // a length of 0.
  static const uint8_t vide = 0;
  // The group is opened first because the fields are then added at the positions it returns. fin
  // is shared by the calls, so a second part is written after the first.
  Statut s = usMANAddGroupeDataOut(p.usIdGroupe, fin, &pg, &pc, z);
  if (s == KOB_OK)
    s = usMANAddSegmentDansDataOut(p.champ1.empty() ? &vide : p.champ1.data(), p.champ1.size(), 0, 0, 0, &pc, z,
                                   pg, fin);
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(p.enr.data(), p.enr.size(), 0, 0, 0, &pc, z, pg, fin);
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(p.aucHmac, p.ulLgHmac, 0, 0, 0, &pc, z, pg, fin);
  // Fields are known by their order: the digest is field 4, after the same fields 1, 2 and 3 that
  // usControlesGpeFact_CHash reads.
  if (s == KOB_OK) s = usMANAddSegmentDansDataOut(p.aucCondensat, LG_CONDENSAT, 0, 0, 0, &pc, z, pg, fin);
  return s;
}

}  // namespace

namespace {

Statut calculer_hash_facture(uint8_t ucUsage, const char* pcNumSerie, const uint8_t* pZDataIn,
                             uint64_t szTailleDataIn, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  // The outputs are cleared before anything is refused: a failure never leaves the caller's stale
  // pointer to the reset, which frees what it finds there.
  if (pZDataOut != nullptr) *pZDataOut = nullptr;
  if (pszTailleDataOut != nullptr) *pszTailleDataOut = 0;
  // The order of these checks decides which code is returned when several arguments are wrong: the
  // serial number's presence, the input zone, the serial number's digits, then the outputs.
  Statut s = usIAControleParametreEntreeChaine(pcNumSerie);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  uint8_t serie[4] = {};
  if (s == KOB_OK) s = ConvNumSerOrb_AcciiDec2Hex(pcNumSerie, serie);
  if (s == KOB_OK) s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s != KOB_OK) return s;
  // The work is done on a copy, so the caller's input zone is never written to.
  externe::ZoneUnBloc travail;
  if ((s = travail.copier(pZDataIn, szTailleDataIn)) != KOB_OK) return s;
  const ZData z = travail.zone();
  PartieHash parties[2];
  // The FSE is handled before the DRE, so the output has them in that order whatever their order
  // in the input.
  parties[0].usIdGroupe = GROUPE_FSE;
  parties[0].ucIndex = 1;
  parties[1].usIdGroupe = GROUPE_DRE;
  parties[1].ucIndex = 2;
  uint64_t nb = 0;
  for (PartieHash& p : parties) {
    PositionZData pg{};
    s = externe::position_groupe(z, p.usIdGroupe, &pg);
    // One missing part is accepted and the loop goes on; any other error ends the whole operation,
    // even if the first part was already hashed.
    if (externe::groupe_absent(s)) continue;
    if (s != KOB_OK) return s;
    externe::Masquage m;
    char mode = 0;
    if ((s = usControlesGpeFact_CHash(ucUsage, z, pg, p, m, &mode)) != KOB_OK) return s;
    if ((s = usCalculHash(ucUsage, mode, m, p, serie)) != KOB_OK) return s;
    // Must follow usCalculHash: the input's HMAC no longer matches once the type-5 record has
    // changed.
    if (usCalculerHMAC(p.enr.data(), p.enr.size(), p.aucHmac, &p.ulLgHmac) != KOB_OK) return KOB_ERR_ZONE;
    p.bPresente = true;
    ++nb;
  }
  // Neither group was found. The code returned is the one for a missing FSE, although a DRE alone
  // would have been enough.
  if (nb == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : pas de groupe 150 ou 160 en entr\xE9""e");
    return code_groupe_absent(GROUPE_FSE);
  }
  // The output has one more field per part than the three read, so the block is larger than the
  // input: 34 bytes more for one part, 68 for two.
  uint64_t capacite = szTailleDataIn + SUPPLEMENT_PAR_PARTIE * nb;
  auto* bloc = static_cast<uint8_t*>(allouer_zero(capacite));
  if (bloc == nullptr) return KOB_ERR_MEMOIRE;
  ZData sortie{1, &bloc, &capacite};
  PositionZData fin{};
  for (const PartieHash& p : parties)
    if (p.bPresente && (s = usMajZOutFactHash(sortie, &fin, p)) != KOB_OK) break;
  // A failure on either part drops the whole block, so the caller never gets an output with one
  // part out of two.
  if (s != KOB_OK) {
    liberer(bloc);
    return s;
  }
  *pZDataOut = bloc;
  *pszTailleDataOut = externe::octets_ecrits(fin, capacite);
  return KOB_OK;
}

}  // namespace

// Both invoice digests (the insured person's and the professional's) run here, framed in the
// trace by this step's own entry, result and exit lines.
Statut usCalculerHashFacture(uint8_t ucUsage, const char* pcNumSerie, const uint8_t* pZDataIn,
                             uint64_t szTailleDataIn, uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  tracer(MODULE, NIVEAU_INFO, "usCalculerHashFacture >> IN");
  const Statut s = calculer_hash_facture(ucUsage, pcNumSerie, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
  tracer(MODULE, NIVEAU_INFO, "usResultat = 0x%04x", s);
  tracer(MODULE, NIVEAU_INFO, "usCalculerHashFacture << OUT");
  return s;
}

namespace {

// The batch's type-6 record: flux type and approval number (the first record of type '6', not
// yet signed).
Statut usRecupDataEntreeCalculerHashLot(const Octets& enr, char* pcTypeFlux, char* pcAgrement) {
  const int64_t o6 = externe::premier_type(enr.data(), enr.size(), '6');
  if (o6 < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 6 non trouv\xE9 dans le lot");
    return KOB_FACT_NON_INTEGRE;
  }
  const uint8_t* e6 = enr.data() + o6;
  // Unlike the marks of an invoice, which are zero when unset, a batch not yet signed has a space
  // here.
  if (e6[externe::POS_MARQUE_LOT] != ' ') {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Lot d\xE9j\xE0 sign\xE9");
    return KOB_FACT_DEJA_SIGNEE;
  }
  *pcTypeFlux = static_cast<char>(e6[externe::POS_FLUX_TYPE6]);
  std::memcpy(pcAgrement, e6 + externe::POS_AGREMENT_TYPE6, externe::LG_AGREMENT);
  // The caller's buffer must have LG_AGREMENT + 1 bytes for this terminator.
  pcAgrement[externe::LG_AGREMENT] = 0;
  return KOB_OK;
}

// What fleet tracking gives for the batch: the working zone (the batch as it is, or without its
// fleet-tracking records) and the article to insert; *pbTraite when the batch counts as
// processed for fleet tracking. Always 0: fleet tracking never stops the digest.
Statut usExtractArticleConf(const uint8_t* pucConfig, uint64_t szConfig, bool bConfig, char cTypeFlux,
                            uint16_t usGroupe, ZData tEntree, externe::ZoneUnBloc& travail,
                            uint8_t** ppucArticle, uint32_t* pulLgArticle, bool* pbTraite) {
  // For another kind of batch, travail stays empty and there is no article, so the caller hashes
  // the records as they came.
  if (usGroupe != GROUPE_LOT_FSE) return KOB_OK;
  uint8_t* bloc = nullptr;
  uint64_t taille = 0;
  ZData z{1, &bloc, &taille};
  if (bConfig) {
    const Statut s = usSSP_DonneArticleConfigurationLot(pucConfig, szConfig, cTypeFlux, &z,
                                                        ppucArticle, pulLgArticle, tEntree);
    if (s == KOB_OK) {
      *pbTraite = true;
    } else {
      tracer(MODULE, NIVEAU_ERREUR, "usSSP_DonneArticleConfigurationLot usResultat = 0x%04x", s);
      // An article left by a failed call is dropped, so that it can be neither inserted nor
      // signed.
      liberer(*ppucArticle);
      *ppucArticle = nullptr;
      *pulLgArticle = 0;
    }
    // Without a block travail stays empty and the caller falls back to the input batch. After a
    // successful call the article and *pbTraite are kept even so.
    if (s != KOB_OK || bloc == nullptr) {
      liberer(bloc);
      return KOB_OK;
    }
  } else {
    // No configuration could be read, so the batch is hashed without its A and B records and
    // without an article.
    const Statut s = suppressionTypesAB(&z, tEntree);
    if (s != KOB_OK || bloc == nullptr) {
      tracer(MODULE, NIVEAU_ERREUR, "suppressionTypesAB usResultat = 0x%04x", s);
      liberer(bloc);
      return KOB_OK;
    }
  }
  // The block now belongs to travail, which is why this path does not free it.
  travail.adopter(bloc, taille);
  return KOB_OK;
}

// The framework's lock on fleet tracking's history file, still held on leaving: unlocked and
// closed.
void liberer_verrou_parc() {
  EtatPortabilite& etat = etat_portabilite();
  if (etat.bIsFichierVerrouille == 0) return;
  // A reference to the shared state, so that setting it to null below clears the framework's own
  // pointer and not a copy.
  FILE*& fichier = etat_parc().pvFichier;
  // The value of fichier_parc_ferme() stands for a closed file and, like null, must not be handed
  // to the closing call.
  if (fichier != nullptr && fichier != fichier_parc_ferme()) usKOB_DeverrouillerFermerFichier(fichier);
  fichier = nullptr;
  etat.bIsFichierVerrouille = 0;
}

}  // namespace

// Checks the batch, asks fleet tracking for an article and a working zone, inserts the article
// before the type-6 record, updates that record, then hashes and writes the output group. Errors
// in the input stop it, while a failure of fleet tracking only changes which records are hashed.
Statut usCalculerHashLot(const char* pcNumSerie, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                         uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  if (s != KOB_OK) return s;
  externe::ZoneUnBloc entree;
  if ((s = entree.copier(pZDataIn, szTailleDataIn)) != KOB_OK) return s;
  uint16_t groupe = 0;
  if ((s = externe::controles_entree_lot(entree.zone(), &groupe)) != KOB_OK) return s;
  uint8_t serie[4] = {};
  // Comes after the batch controls, so a wrong batch is reported before a wrong serial number.
  if ((s = ConvNumSerOrb_AcciiDec2Hex(pcNumSerie, serie)) != KOB_OK) return s;
  PositionZData pg{};
  Octets enr;
  if ((s = externe::position_groupe(entree.zone(), groupe, &pg)) != KOB_OK) return s;
  if ((s = externe::champ_du_groupe(entree.zone(), pg, 1, enr)) != KOB_OK) return s;
  char flux = 0;
  char agrement[externe::LG_AGREMENT + 1] = {};
  if ((s = usRecupDataEntreeCalculerHashLot(enr, &flux, agrement)) != KOB_OK) return s;

  // Fleet tracking, as for the first batch of a series, under the electronic CPS.
  usSPMajInfoComposant(entree.zone());
  usSPMajNumAgreement("6", agrement);
  const InfoLecteurPCSC lecteur = lecteur_ecps();
  uint8_t* config = nullptr;
  uint64_t lg_config = 0;
  // A failure here is traced but does not stop the digest; it is passed on as bConfig = false,
  // which leads to the removal of the A and B records.
  const Statut s_config = usSPDonneArticleConfiguration(RESSOURCE_ECPS, 1, 1, &config, &lg_config, lecteur);
  if (s_config != KOB_OK) tracer(MODULE, NIVEAU_ERREUR, "usSPDonneArticleConfiguration usResultat = 0x%04x", s_config);
  externe::ZoneUnBloc travail;
  uint8_t* article = nullptr;
  uint32_t lg_article = 0;
  bool traite = false;
  usExtractArticleConf(config, lg_config, s_config == KOB_OK, flux, groupe, entree.zone(), travail, &article,
                       &lg_article, &traite);
  Octets lot;
  // The working zone replaces the input records when there is one. Its type-6 record has to be
  // found again below, since removing records may have moved it.
  if (travail.bloc() != nullptr) {
    PositionZData pt{};
    s = externe::position_groupe(travail.zone(), groupe, &pt);
    if (s == KOB_OK) s = externe::champ_du_groupe(travail.zone(), pt, 1, lot);
  } else {
    lot = enr;
  }
  if (s == KOB_OK) {
    // The article goes in before the type-6 record, which moves behind it.
    const int64_t o6 = externe::premier_type(lot.data(), lot.size(), '6');
    if (o6 < 0) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 6 non trouv\xE9 dans le lot");
      s = KOB_FACT_NON_INTEGRE;
    } else {
      // The insertion pushes the type-6 record back by the article's length: with o6 = 256 and an
      // article of 128 bytes, it is found again at 384.
      if (article != nullptr && lg_article > 0) lot.insert(lot.begin() + o6, article, article + lg_article);
      const int64_t n6 = o6 + static_cast<int64_t>(article != nullptr ? lg_article : 0);
      // Taken after the insertion, which may move the vector's storage and would leave an earlier
      // pointer dangling.
      uint8_t* e6 = lot.data() + n6;
      // The serial number and the mark go in before the buffer to sign is built, so that the
      // buffer is made from the updated record.
      externe::maj_type6(e6, serie, false, MARQUE_HACHEE);
      const Octets buffer = externe::buffer_a_signer(lot.data(), lot.size(), e6, article, lg_article);
      uint8_t condensat[LG_CONDENSAT] = {};
      SHA256_Condensat(buffer.data(), buffer.size(), condensat);
      s = externe::creation_zout_lot(groupe, lot.data(), lot.size(), condensat, pZDataOut, pszTailleDataOut);
    }
  }
  // Depends on the fleet-tracking call having succeeded, not on s, so it also runs when a later
  // step has failed.
  if (traite) usSSP_KOBTraitement(1);
  // The article is still read by buffer_a_signer after being copied into the batch, so it is
  // released only here.
  liberer(article);
  liberer(config);
  return s;
}

}  // namespace kob

namespace {

// Adds the result line to the trace for the batch; the invoice digests get theirs from
// usCalculerHashFacture.
uint16_t resultat(uint16_t s) {
  kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_INFO, "usResultat = 0x%04x", s);
  return s;
}

}  // namespace

// The serial number is passed on as given: for the insured person a missing one is refused, with
// no NUM_SERIE_ABSENT in its place.
uint16_t KOB_CalculerHashFactureAssure(const char* pcNumSerie, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                       uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  return kob::operation(
      "KOB_CalculerHashFactureAssure", [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] {
        return kob::usCalculerHashFacture(kob::USAGE_HASH_ASSURE, pcNumSerie, pZDataIn, szTailleDataIn, pZDataOut,
                                          pszTailleDataOut);
      });
}

uint16_t KOB_CalculerHashFacturePS(const char* pcNumSerie, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                   uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  // A null or empty serial number is allowed for the professional and becomes NUM_SERIE_ABSENT
  // before the checks, which would refuse it.
  const char* serie = pcNumSerie == nullptr || pcNumSerie[0] == 0 ? kob::NUM_SERIE_ABSENT : pcNumSerie;
  return kob::operation(
      "KOB_CalculerHashFacturePS", [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] {
        return kob::usCalculerHashFacture(kob::USAGE_HASH_PS, serie, pZDataIn, szTailleDataIn, pZDataOut,
                                          pszTailleDataOut);
      });
}

uint16_t KOB_CalculerHashLot(const char* pcNumSerie, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                             uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  const char* serie = pcNumSerie == nullptr || pcNumSerie[0] == 0 ? kob::NUM_SERIE_ABSENT : pcNumSerie;
  const uint16_t s = kob::operation(
      "KOB_CalculerHashLot", [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] { return resultat(kob::usCalculerHashLot(serie, pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut)); });
  // Done after the operation whatever its status, because the fleet-tracking calls may return with
  // the history file still locked.
  kob::liberer_verrou_parc();
  return s;
}
