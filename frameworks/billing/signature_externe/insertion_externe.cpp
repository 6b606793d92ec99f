// The insertion of signatures computed outside kobosx: KOB_AjouterSignatureAssureFacture,
// KOB_AjouterSignaturePSFacture and KOB_AjouterSignaturePSLot (see signature_externe.h), and the
// checks an outside signature passes before it is inserted.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cadre_operation.h"
#include "cms_signature.h"
#include "codec_zone.h"
#include "controles_arguments.h"
#include "enregistrements_b2.h"
#include "lot_externe.h"
#include "scripts_kob.h"
#include "services_attendus.h"
#include "signature_cartes.h"
#include "signature_externe.h"

namespace kob {

using externe::Octets;
namespace crypto = thelvane::cryptographie;

namespace {

constexpr int MODULE = MODULE_OPERATIONS;
// Offset of the occurrence byte inside a type-5 record, counted from the first byte of that record
// and not from the start of the part.
constexpr uint64_t POS_OCCURRENCE = 95;
// Largest length that two bytes can hold, 65535. It bounds the lengths written in front of
// signatures and certificate messages, and the certificate size that is narrowed to uint16_t.
constexpr uint64_t LG_MAX_DEUX_OCTETS = 0xFFFF;

// Gives the trace text for a failed read of the signer. Any value without its own case falls to
// the missing-certificate text, so call it only once the result is known to differ from trouve.
const char* cause(crypto::SignataireCms s) {
  switch (s) {
    case crypto::SignataireCms::cms_illisible:
      return "pas une signature CMS";
    case crypto::SignataireCms::signataires:
      return "pas exactement un signataire";
    case crypto::SignataireCms::condensat:
      return "condensat autre que SHA-256";
    default:
      return "certificat du signataire absent";
  }
}

}  // namespace

// Accepts an outside signature in three steps: the signer's certificate is taken from the CMS
// message itself, the signature is verified over pucContenu with that certificate, then
// usControleCertCPS judges the certificate for the stream type. The last step matters because the
// first two would pass with any certificate the message carries. Each refusal returns the same
// code, so only the trace tells which step failed. Null content is accepted when its length is 0.
Statut usVerifierSignatureExterne(const uint8_t* pucCms, uint64_t ulLgCms, const uint8_t* pucContenu,
                                  uint64_t ulLgContenu, char cTypeFlux) {
  KOB_GARDE();
  if (pucCms == nullptr || ulLgCms == 0 || (pucContenu == nullptr && ulLgContenu > 0)) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature externe absente");
    return KOB_ERR_SIGNATURE_EXTERNE;
  }
  Octets certificat;
  const crypto::SignataireCms lu = crypto::certificat_signataire_cms({pucCms, ulLgCms}, certificat);
  if (lu != crypto::SignataireCms::trouve) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature externe refusee (%s)", cause(lu));
    return KOB_ERR_SIGNATURE_EXTERNE;
  }
  // Stands in for a null content pointer so that the verification gets a real address. The length
  // passed stays 0.
  static const uint8_t vide = 0;
  if (!crypto::verifier_cms({pucCms, ulLgCms}, {pucContenu != nullptr ? pucContenu : &vide, ulLgContenu},
                            certificat)) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature externe refusee (ne signe pas le condensat)");
    return KOB_ERR_SIGNATURE_EXTERNE;
  }
  // The size test has to come first: without it the cast would shorten the length, and a
  // certificate of 65537 bytes would be announced as 1 byte.
  if (certificat.size() > LG_MAX_DEUX_OCTETS ||
      usControleCertCPS(static_cast<uint16_t>(certificat.size()), certificat.data(), cTypeFlux) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature externe refusee (certificat du signataire non reconnu)");
    return KOB_ERR_SIGNATURE_EXTERNE;
  }
  return KOB_OK;
}

// Copies the records and appends the signature as a run of LG_B2-byte records of type cType, each
// with a four-byte header followed by a piece of the signature. The result is a new buffer that
// the caller must release with liberer. The outputs are set only on success, and the input records
// are left untouched.
Statut usAjouterSignatureDF(char cType, const uint8_t* pucEnr, uint64_t ulLgEnr, const uint8_t* pucSignature,
                            uint64_t ulLgSignature, uint8_t** ppucNouveaux, uint64_t* pulLgNouveaux) {
  // The run carries the length on two bytes: a longer signature would be written with a wrong one.
  if (ulLgSignature > LG_MAX_DEUX_OCTETS) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature de %lu octets, 65535 au plus",
           static_cast<unsigned long>(ulLgSignature));
    return KOB_ERR_ARGUMENT;
  }
  // Rounds up to whole records: a signature of exactly DONNEES_PAR_TYPE_DE bytes takes one record,
  // one byte more takes two, and an empty signature takes none, which leaves a plain copy.
  const uint64_t nb = (ulLgSignature + DONNEES_PAR_TYPE_DE - 1) / DONNEES_PAR_TYPE_DE;
  const uint64_t lg = ulLgEnr + nb * LG_B2;
  // At least one byte is requested, so a null pointer here can be read as a lack of memory even
  // when there is nothing to copy.
  auto* n = static_cast<uint8_t*>(allouer_zero(lg == 0 ? 1 : lg));
  if (n == nullptr) return KOB_ERR_MEMOIRE;
  if (ulLgEnr > 0) std::memcpy(n, pucEnr, ulLgEnr);
  for (uint64_t i = 0; i < nb; ++i) {
    uint8_t* e = n + ulLgEnr + i * LG_B2;
    e[0] = static_cast<uint8_t>(cType);
    e[1] = '9';
    // The length of the whole signature, high byte first, is repeated in each record of the run,
    // not the length of the piece it carries. For 300 bytes each record holds 0x01 then 0x2C.
    e[2] = static_cast<uint8_t>(ulLgSignature >> 8);
    e[3] = static_cast<uint8_t>(ulLgSignature);
    const uint64_t debut = i * DONNEES_PAR_TYPE_DE;
    // The last piece may be shorter than a full record; min stops the read at the end of the
    // signature, and the rest of the record keeps what allouer_zero put there.
    std::memcpy(e + 4, pucSignature + debut, std::min(DONNEES_PAR_TYPE_DE, ulLgSignature - debut));
  }
  *ppucNouveaux = n;
  *pulLgNouveaux = lg;
  return KOB_OK;
}

// Same construction as usAjouterSignatureDF, but the header is only two bytes and carries no
// length. The block must therefore describe its own lengths, which usAjouterSignatureDLot writes
// into it. No limit is set on ulLgBloc because the run does not record it. The caller releases the
// new buffer with liberer.
Statut usAjouterTypeFDLot(const uint8_t* pucLot, uint64_t ulLgLot, const uint8_t* pucBloc, uint64_t ulLgBloc,
                          uint8_t** ppucNouveau, uint64_t* pulLgNouveau) {
  const uint64_t nb = (ulLgBloc + DONNEES_PAR_TYPE_F - 1) / DONNEES_PAR_TYPE_F;
  const uint64_t lg = ulLgLot + nb * LG_B2;
  auto* n = static_cast<uint8_t*>(allouer_zero(lg == 0 ? 1 : lg));
  if (n == nullptr) return KOB_ERR_MEMOIRE;
  if (ulLgLot > 0) std::memcpy(n, pucLot, ulLgLot);
  for (uint64_t i = 0; i < nb; ++i) {
    uint8_t* e = n + ulLgLot + i * LG_B2;
    e[0] = 'F';
    e[1] = '9';
    const uint64_t debut = i * DONNEES_PAR_TYPE_F;
    std::memcpy(e + 2, pucBloc + debut, std::min(DONNEES_PAR_TYPE_F, ulLgBloc - debut));
  }
  *ppucNouveau = n;
  *pulLgNouveau = lg;
  return KOB_OK;
}

namespace {

// One part receiving its signature.
struct PartieSignee {
  uint16_t usIdGroupe = 0;
  // Input group that holds the outside signature meant for this part.
  uint16_t usGroupeSignature = 0;
  uint8_t ucIndex = 0;
  // Becomes true only when the part has its final records and its HMAC; the writing pass skips a
  // part for which it is still false.
  bool bPresente = false;
  PositionZData tPosGroupe{};
  // Space that fields 1 and 4 and their coded lengths take in the output. It is kept from the
  // first pass because the output block is sized before anything is written.
  uint64_t ulLgChamps14 = 0;
  uint8_t* pucEnr = nullptr;      // common allocator
  uint64_t ulLgEnr = 0;
  uint8_t aucHmac[LG_HMAC] = {};
  uint32_t ulLgHmac = 0;
  // Releases the records on every way out of the insertion, errors included. Parts must be handled
  // by reference, since a copy would release the same buffer twice.
  ~PartieSignee() { liberer(pucEnr); }
};

// The fleet-tracking records of the first professional's signature of an FSE after the library's
// initialisation. Fleet tracking that has no article for the electronic CPS adds nothing.
Statut usAjouterTypeABFac(uint8_t** ppucEnr, uint64_t* pulLgEnr) {
  // Once the flag is set, later signatures get no fleet-tracking records.
  if (getAjoutSigCPSAppele() != 0) return KOB_OK;
  const InfoLecteurPCSC lecteur = lecteur_ecps();
  uint8_t* article = nullptr;
  uint64_t lg_article = 0;
  Statut s = usSPDonneArticleConfiguration(RESSOURCE_ECPS, 1, 0, &article, &lg_article, lecteur);
  if (s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "usSPDonneArticleConfiguration usResultat = 0x%04x", s);
    // A missing article does not stop the insertion: the error is traced and the signature goes in
    // without these records. A failure of the conversion below is returned, and does stop it.
    s = KOB_OK;
  } else {
    uint8_t* types = nullptr;
    uint32_t lg_types = 0;
    s = usSSP_DonneArticleConfiguration(article, lg_article, &types, &lg_types);
    if (s == KOB_OK && types != nullptr && lg_types > 0) {
      // The enlarged buffer is filled before the old one is released. If the allocation fails,
      // *ppucEnr still points to the old records, which their owner goes on to free.
      auto* n = static_cast<uint8_t*>(allouer(*pulLgEnr + lg_types));
      if (n == nullptr) {
        s = KOB_ERR_MEMOIRE;
      } else {
        std::memcpy(n, *ppucEnr, *pulLgEnr);
        std::memcpy(n + *pulLgEnr, types, lg_types);
        liberer(*ppucEnr);
        *ppucEnr = n;
        *pulLgEnr += lg_types;
      }
    }
    liberer(types);
  }
  // Set whatever the outcome above, failure included, so the article is not asked for again while
  // the flag stays set.
  setAjoutSigCPSAppele(1);
  liberer(article);
  return s;
}

// The masking under which the part was hashed for this usage.
externe::Masquage masquage_de(uint8_t ucUsage, char cMode) {
  // The insured person's masking does not depend on the mode; the professional's does, with 'S'
  // set apart from all other modes. A change here must match the masking used at hashing, or valid
  // signatures would no longer verify.
  if (ucUsage == USAGE_HASH_ASSURE) return {'3', 1};
  return cMode == 'S' ? externe::Masquage{'3', 2} : externe::Masquage{'5', 1};
}

// Prepares one part without writing any output: it controls the part, reads its signature,
// rebuilds the content that was signed, verifies the signature over it, then builds the signed
// records and their HMAC in p. The order matters, because the content must be rebuilt from the
// records as they were before the occurrence and the signature are added. bPresente is set last,
// so a part that failed midway is not taken as ready.
Statut inserer_dans_partie(uint8_t ucUsage, ZData z, PartieSignee& p, uint8_t ucOccurrence) {
  PositionZData pf{};
  uint64_t lg1 = 0;
  uint64_t lg4 = 0;
  Statut s = usMANGetAdresseChampGroupeCourant(1, z, p.tPosGroupe, &pf, &lg1);
  if (s != KOB_OK) return s;
  // Field 4 is optional: when it cannot be located it counts as empty, while a failure on field 1
  // ends the insertion.
  if (usMANGetAdresseChampGroupeCourant(4, z, p.tPosGroupe, &pf, &lg4) != KOB_OK) lg4 = 0;
  // Room for both fields and their coded lengths.
  p.ulLgChamps14 = lg1 + lg4 + stMANCalculerTailleLongueur(lg1) + stMANCalculerTailleLongueur(lg4);
  uint8_t* copie = nullptr;
  uint64_t lg = 0;
  s = usControleGpeFact_Chif_AjSig(ucUsage == USAGE_HASH_ASSURE ? USAGE_SIGNATURE_ASSURE : USAGE_SIGNATURE_PS, z,
                                   p.tPosGroupe, &copie, &lg);
  Octets enr;
  // The copy is taken over and freed before the status is tested, so it is released on failure
  // too. It goes back through std::free, not through liberer like the other buffers.
  if (copie != nullptr) enr.assign(copie, copie + lg);
  std::free(copie);
  if (s != KOB_OK) return s;
  const int64_t o5 = externe::premier_type(enr.data(), enr.size(), '5');
  if (o5 < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 5 non trouv\xE9 dans la facture");
    return KOB_FACT_NON_INTEGRE;
  }
  PositionZData ps{};
  uint64_t lg_sig = 0;
  s = usMANGetAdresseChamp(p.usGroupeSignature, 1, 1, z, &ps, &lg_sig);
  if (s != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Groupe %u absent", p.usGroupeSignature);
    return code_groupe_absent(p.usGroupeSignature);
  }
  Octets signature(lg_sig);
  // An empty signature skips the read and is refused further down by usVerifierSignatureExterne,
  // which does not accept a zero length.
  if (lg_sig > 0 && (s = usMANExtraitDonneesZDataDansSegment(z, ps, lg_sig, signature.data())) != KOB_OK) return s;

  // The outside signature must sign what was hashed for it: the part masked as it was then.
  Octets champ1;
  if ((s = externe::champ_du_groupe(z, p.tPosGroupe, 1, champ1)) != KOB_OK) return s;
  Octets contenu;
  // The masking works on a copy, because enr goes on to become the output records and must keep
  // its unmasked values.
  Octets travail = enr;
  uint8_t condensat[LG_CONDENSAT] = {};
  s = externe::condensat_masque(travail.data(), travail.size(), masquage_de(ucUsage, externe::mode_securisation(champ1)),
                                p.ucIndex, condensat, &contenu);
  if (s != KOB_OK) return s;
  const char flux = static_cast<char>(enr[POS_TYPE_FLUX_B2]);
  if ((s = usVerifierSignatureExterne(signature.data(), signature.size(), contenu.data(), contenu.size(), flux)) !=
      KOB_OK)
    return s;

  // The occurrence goes in after the verification, since the content checked above was built
  // without it, and before usAjouterSignatureDF, which copies enr: a later write would not reach
  // the output. The value is a character, '1' to '9', already checked by the caller.
  if (ucUsage == USAGE_HASH_ASSURE) enr[static_cast<uint64_t>(o5) + POS_OCCURRENCE] = ucOccurrence;
  s = usAjouterSignatureDF(ucUsage == USAGE_HASH_ASSURE ? 'D' : 'E', enr.data(), enr.size(), signature.data(),
                           signature.size(), &p.pucEnr, &p.ulLgEnr);
  if (s != KOB_OK) return s;
  // Only the professional's signature on the GROUPE_FSE part brings fleet-tracking records. They
  // follow the E run and must be added before the HMAC is computed, so that it covers them.
  if (ucUsage == USAGE_HASH_PS && p.usIdGroupe == GROUPE_FSE && (s = usAjouterTypeABFac(&p.pucEnr, &p.ulLgEnr)) != KOB_OK)
    return s;
  if (usCalculerHMAC(p.pucEnr, p.ulLgEnr, p.aucHmac, &p.ulLgHmac) != KOB_OK) return KOB_ERR_ZONE;
  p.bPresente = true;
  return KOB_OK;
}

}  // namespace

// Inserts signatures in two passes. The first prepares each part found in the input and adds up
// the space it needs; the second writes the prepared parts into one block. An invoice may carry
// either part or both, but if one present part fails, the whole call fails and no output is set,
// even when the other part was fine.
Statut usAjouterSignatureDansFacture(uint8_t ucUsage, const uint8_t* pZDataIn, uint64_t szTailleDataIn,
                                     uint8_t** pZDataOut, uint64_t* pszTailleDataOut) {
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  if (s != KOB_OK) return s;
  externe::ZoneUnBloc travail;
  if ((s = travail.copier(pZDataIn, szTailleDataIn)) != KOB_OK) return s;
  const ZData z = travail.zone();
  // Stays 0 for the professional's usage, where inserer_dans_partie does not write it.
  uint8_t occurrence = 0;
  if (ucUsage == USAGE_HASH_ASSURE) {
    PositionZData p157{};
    uint64_t lg = 0;
    if (usMANGetAdresseChamp(GROUPE_OCCURRENCE_ASSURE, 1, 1, z, &p157, &lg) != KOB_OK) {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Groupe %d absent", GROUPE_OCCURRENCE_ASSURE);
      return code_groupe_absent(GROUPE_OCCURRENCE_ASSURE);
    }
    // Read only when the field is exactly one byte long, as the destination is a single byte. The
    // next test refuses any other length, and also any value outside '1' to '9', such as '0'.
    if (lg == 1) usMANExtraitDonneesZDataDansSegment(z, p157, 1, &occurrence);
    if (lg != 1 || occurrence < '1' || occurrence > '9') {
      tracer(MODULE, NIVEAU_ERREUR, "ERREUR : occurrence du groupe 157 invalide");
      return KOB_ERR_ARGUMENT;
    }
  }
  // The order of this table is the order of the groups in the output. ucIndex tells the masking
  // which of the two parts it is working on.
  PartieSignee parties[2];
  parties[0].usIdGroupe = GROUPE_FSE;
  parties[0].usGroupeSignature = ucUsage == USAGE_HASH_ASSURE ? 170 : 171;
  parties[0].ucIndex = 1;
  parties[1].usIdGroupe = GROUPE_DRE;
  parties[1].usGroupeSignature = ucUsage == USAGE_HASH_ASSURE ? 180 : 181;
  parties[1].ucIndex = 2;
  uint64_t capacite = 0;
  for (PartieSignee& p : parties) {
    s = externe::position_groupe(z, p.usIdGroupe, &p.tPosGroupe);
    // An absent part is normal and is skipped; any other error from the search ends the call.
    if (externe::groupe_absent(s)) continue;
    if (s != KOB_OK) return s;
    if ((s = inserer_dans_partie(ucUsage, z, p, occurrence)) != KOB_OK) return s;
    // Group number, its coded length, the coded lengths of fields 2 and 3, and the fields.
    const uint64_t contenu = p.ulLgChamps14 + stMANCalculerTailleLongueur(p.ulLgEnr) + p.ulLgEnr + 1 + p.ulLgHmac;
    // The 2 is for the group number, and the 1 added in contenu is for the length of the HMAC,
    // coded on one byte. The sum sizes the block; the length finally returned comes from
    // octets_ecrits.
    capacite += 2 + stMANCalculerTailleLongueur(contenu) + contenu;
  }
  // Zero can only mean that neither part was found, since a prepared part adds at least the two
  // bytes of its group number.
  if (capacite == 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : pas de groupe 150 ou 160 en entr\xE9""e");
    return code_groupe_absent(GROUPE_FSE);
  }
  auto* bloc = static_cast<uint8_t*>(allouer_zero(capacite));
  if (bloc == nullptr) return KOB_ERR_ZONE;
  // A zone of one segment laid over bloc. fin is handed to each usMajZOutFact call in turn, then
  // serves to work out how many bytes were written.
  ZData sortie{1, &bloc, &capacite};
  PositionZData fin{};
  for (PartieSignee& p : parties) {
    if (!p.bPresente) continue;
    uint64_t lg_groupe = 0;
    uint8_t nb_octets = 0;
    s = usMajZOutFact(z, p.tPosGroupe, sortie, &fin, p.usIdGroupe, p.pucEnr, p.ulLgEnr, p.aucHmac, p.ulLgHmac,
                      &lg_groupe, &nb_octets);
    // Leaves the loop instead of returning, so that bloc is released below. The buffers of the
    // parts are freed by their destructors.
    if (s != KOB_OK) break;
  }
  if (s != KOB_OK) {
    liberer(bloc);
    return s;
  }
  *pZDataOut = bloc;
  *pszTailleDataOut = externe::octets_ecrits(fin, capacite);
  return KOB_OK;
}

namespace {

// The controls of a hashed batch before its signature goes in; the copy of its records.
Statut usControleGpeLot_AjSig(ZData z, PositionZData groupe, Octets& lot) {
  PositionZData p{};
  uint64_t lg = 0;
  Statut s = usMANGetAdresseChampGroupeCourant(1, z, groupe, &p, &lg);
  if (s != KOB_OK) return s;
  // A batch is a run of whole 128-byte records: 256 bytes pass, 300 are refused with 44 left over.
  // The later searches and the walk back from the type-6 record rely on this alignment.
  if (lg % LG_B2 != 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : La taille du lot n'est pas un multiple de 128");
    return KOB_FACT_NON_INTEGRE;
  }
  if ((s = externe::champ_du_groupe(z, groupe, 1, lot)) != KOB_OK) return s;
  const int64_t o6 = externe::premier_type(lot.data(), lot.size(), '6');
  if (o6 < 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type 6 non trouv\xE9 dans la facture");
    return KOB_FACT_NON_INTEGRE;
  }
  // A batch can be signed only once it has been hashed, which the mark in its type-6 record shows.
  // The separate code lets the caller tell this case from damaged records.
  if (lot[static_cast<uint64_t>(o6) + externe::POS_MARQUE_LOT] != MARQUE_HACHEE) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : lot non hash\xE9");
    return KOB_FACT_NON_HACHEE;
  }
  // The search starts at the type-6 record. A type F found from there on means the batch is
  // already signed, and a second run must not be added.
  if (externe::premier_type(lot.data(), lot.size(), 'F', static_cast<uint64_t>(o6)) >= 0) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Type F pr\xE9sent dans le lot");
    return KOB_FACT_DEJA_SIGNEE;
  }
  Octets hmac;
  if ((s = externe::champ_du_groupe(z, groupe, 2, hmac)) != KOB_OK) return s;
  // The HMAC is checked over the records exactly as received, before anything is appended to them.
  if (!estHmacValide(lot.data(), lot.size(), hmac.data(), static_cast<uint32_t>(hmac.size()))) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Le lot n'est pas int\xE8gre");
    return KOB_FACT_NON_INTEGRE;
  }
  return KOB_OK;
}

// The batch signature must sign the batch's buffer to sign as its digest was taken: with the
// fleet-tracking article that stands just before the type-6 record, or with none.
Statut verifier_signature_lot(const Octets& lot, const Octets& signature) {
  // Needs a batch that usControleGpeLot_AjSig has accepted: a missing type-6 record would give a
  // negative offset, which this cast would turn into a huge one.
  const auto o6 = static_cast<uint64_t>(externe::premier_type(lot.data(), lot.size(), '6'));
  const uint8_t* e6 = lot.data() + o6;
  const char flux = static_cast<char>(e6[externe::POS_FLUX_TYPE6]);
  uint64_t debut_article = o6;
  // Steps back one record at a time while the record before is of type A or B, and stops at the
  // start of the batch at the latest. With the type 6 at 512, A or B records at 384 and 256 and
  // another type at 128, the start ends at 256 and the article is 256 bytes long.
  while (debut_article >= LG_B2 && (lot[debut_article - LG_B2] == 'A' || lot[debut_article - LG_B2] == 'B'))
    debut_article -= LG_B2;
  if (debut_article < o6) {
    const Octets avec = externe::buffer_a_signer(lot.data(), lot.size(), e6, lot.data() + debut_article,
                                                 o6 - debut_article);
    // A refusal here is not final, since the digest may have been taken without the article. It
    // does leave an error trace, even when the second attempt then succeeds.
    if (usVerifierSignatureExterne(signature.data(), signature.size(), avec.data(), avec.size(), flux) == KOB_OK)
      return KOB_OK;
  }
  const Octets sans = externe::buffer_a_signer(lot.data(), lot.size(), e6, nullptr, 0);
  return usVerifierSignatureExterne(signature.data(), signature.size(), sans.data(), sans.size(), flux);
}

// The certificates of the batch into a certificate message, the signature block, the F run.
Statut usAjouterSignatureDLot(Octets& lot, const Octets& signature, uint8_t** ppucNouveau, uint64_t* pulLgNouveau) {
  if (signature.size() > LG_MAX_DEUX_OCTETS) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : signature de %lu octets, 65535 au plus",
           static_cast<unsigned long>(signature.size()));
    return KOB_ERR_ARGUMENT;
  }
  Octets message;
  // Runs after the signature has been verified; the F run is then appended to lot as it stands
  // after this call.
  Statut s = externe::extraire_certificats_factures(message, lot);
  if (s != KOB_OK) return s;
  if (message.size() > LG_MAX_DEUX_OCTETS) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : message de certificats de %lu octets, 65535 au plus",
           static_cast<unsigned long>(message.size()));
    return KOB_ERR_ARGUMENT;
  }
  // The block is the signature then the certificate message, each preceded by its length on two
  // bytes, high byte first. A signature of 256 bytes and a message of 1000 give 01 00, the
  // signature, 03 E8, the message: 1260 bytes. The two size checks above keep these lengths exact.
  Octets bloc;
  bloc.push_back(static_cast<uint8_t>(signature.size() >> 8));
  bloc.push_back(static_cast<uint8_t>(signature.size()));
  bloc.insert(bloc.end(), signature.begin(), signature.end());
  bloc.push_back(static_cast<uint8_t>(message.size() >> 8));
  bloc.push_back(static_cast<uint8_t>(message.size()));
  bloc.insert(bloc.end(), message.begin(), message.end());
  return usAjouterTypeFDLot(lot.data(), lot.size(), bloc.data(), bloc.size(), ppucNouveau, pulLgNouveau);
}

}  // namespace

// Signs a batch that is either of the FSE or of the DRE kind. The batch is controlled first, then
// the signature is read and verified, and only then is the F run built and the output zone
// created, so a refused signature produces no output.
Statut usAjouterSignaturePSLot(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                               uint64_t* pszTailleDataOut) {
  Statut s = usIAControleParametresSortieMono(pZDataOut, pszTailleDataOut);
  if (s == KOB_OK) s = usIAControleParametresEntreeMono(pZDataIn, szTailleDataIn);
  if (s != KOB_OK) return s;
  externe::ZoneUnBloc travail;
  if ((s = travail.copier(pZDataIn, szTailleDataIn)) != KOB_OK) return s;
  const ZData z = travail.zone();
  PositionZData p11{};
  PositionZData p91{};
  const Statut s11 = externe::position_groupe(z, GROUPE_LOT_FSE, &p11);
  const Statut s91 = externe::position_groupe(z, GROUPE_LOT_DRE, &p91);
  // Absence is sorted out below; any other search error is returned at once, so that it is not
  // mistaken for a missing group.
  if (s11 != KOB_OK && !externe::groupe_absent(s11)) return s11;
  if (s91 != KOB_OK && !externe::groupe_absent(s91)) return s91;
  if (s11 == KOB_OK && s91 == KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : groupe 11 et 91 pr\xE9sents simultan\xE9ment");
    return KOB_FACT_NON_INTEGRE;
  }
  if (s11 != KOB_OK && s91 != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR :groupe 11 et 91 absent");
    return KOB_ERR_LOT_ABSENT;
  }
  // The tests above leave exactly one group present, so s11 alone decides both the output group
  // and the group in which the signature is looked for.
  const uint16_t groupe = s11 == KOB_OK ? GROUPE_LOT_FSE : GROUPE_LOT_DRE;
  const uint16_t groupe_signature = s11 == KOB_OK ? 172 : 182;
  Octets lot;
  if ((s = usControleGpeLot_AjSig(z, s11 == KOB_OK ? p11 : p91, lot)) != KOB_OK) return s;
  PositionZData ps{};
  uint64_t lg_sig = 0;
  if (usMANGetAdresseChamp(groupe_signature, 1, 1, z, &ps, &lg_sig) != KOB_OK) {
    tracer(MODULE, NIVEAU_ERREUR, "ERREUR : Groupe signature lot absent");
    return code_groupe_absent(groupe_signature);
  }
  Octets signature(lg_sig);
  if (lg_sig > 0 && (s = usMANExtraitDonneesZDataDansSegment(z, ps, lg_sig, signature.data())) != KOB_OK) return s;
  if ((s = verifier_signature_lot(lot, signature)) != KOB_OK) return s;
  uint8_t* nouveau = nullptr;
  uint64_t lg_nouveau = 0;
  if ((s = usAjouterSignatureDLot(lot, signature, &nouveau, &lg_nouveau)) != KOB_OK) return s;
  s = externe::creation_zout_lot(groupe, nouveau, lg_nouveau, nullptr, pZDataOut, pszTailleDataOut);
  // The new records are released whether or not the output zone could be created; the status of
  // the creation is what the caller gets.
  liberer(nouveau);
  return s;
}

}  // namespace kob

namespace {

// An exported insertion: its outputs cleared first, then the work, its status traced.
template <typename Travail>
uint16_t inserer(const char* nom, uint8_t** pZDataOut, uint64_t* pszTailleDataOut, Travail travail) {
  return kob::operation(
      nom, [&] { kob::usIARAZParametresSortieMono(pZDataOut, pszTailleDataOut); },
      [&] {
        const kob::Statut s = travail();
        kob::tracer(kob::MODULE_OPERATIONS, kob::NIVEAU_INFO, "usResultat = 0x%04x", s);
        return s;
      });
}

}  // namespace

// Adds type D records to each part present. This entry also needs the occurrence group in the
// input, which the professional's entry does not read.
uint16_t KOB_AjouterSignatureAssureFacture(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                           uint64_t* pszTailleDataOut) {
  return inserer("KOB_AjouterSignatureAssureFacture", pZDataOut, pszTailleDataOut, [&] {
    return kob::usAjouterSignatureDansFacture(kob::USAGE_HASH_ASSURE, pZDataIn, szTailleDataIn, pZDataOut,
                                              pszTailleDataOut);
  });
}

// Adds type E records to each part present, followed on the GROUPE_FSE part by fleet-tracking
// records when they apply.
uint16_t KOB_AjouterSignaturePSFacture(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                       uint64_t* pszTailleDataOut) {
  return inserer("KOB_AjouterSignaturePSFacture", pZDataOut, pszTailleDataOut, [&] {
    return kob::usAjouterSignatureDansFacture(kob::USAGE_HASH_PS, pZDataIn, szTailleDataIn, pZDataOut,
                                              pszTailleDataOut);
  });
}

// Handles one batch per call and adds type F records, which carry the certificates drawn from the
// batch as well as the signature.
uint16_t KOB_AjouterSignaturePSLot(const uint8_t* pZDataIn, uint64_t szTailleDataIn, uint8_t** pZDataOut,
                                   uint64_t* pszTailleDataOut) {
  return inserer("KOB_AjouterSignaturePSLot", pZDataOut, pszTailleDataOut, [&] {
    return kob::usAjouterSignaturePSLot(pZDataIn, szTailleDataIn, pZDataOut, pszTailleDataOut);
  });
}
