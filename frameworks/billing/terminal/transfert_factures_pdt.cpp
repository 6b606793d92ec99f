// The transfer of prepared workstation invoices to the portable reader terminal
// (transfert_factures_pdt.h).
#include "transfert_factures_pdt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chargement_tla.h"
#include "codec_zone.h"
#include "message_lecteur.h"
#include "session_chargement.h"
#include "tables_reference.h"

namespace kob {

namespace {

using namespace chargement;

// Sends a load of invoices to the reader in two stages: a request announcing the count and total
// size, then the invoices themselves, cut into blocks whose size comes from the answer to that
// request. usTLATransererFactures runs both inside one session; demander obtains the block figure,
// and an EnvoiGroupe per non-empty group alternates sending a part with reading the answer. The
// groups share one countdown of invoices left, so the last-invoice mark is right across both. The
// request must come first, since no part can be sized without its answer, and any failure stops
// the transfer.
constexpr int MODULE = MODULE_OPERATIONS;
constexpr uint8_t ENTETE_FAC[] = {0x01, 0x04, 0x00, 0x00};
constexpr uint16_t LG_ENTETE_FAC = 6;  // the 4 bytes, the mode, 01 request or 02 data
constexpr uint8_t NATURE_DEMANDE_FAC = 0x01, NATURE_DONNEES_FAC = 0x02;
constexpr uint8_t LIGNE_FACTURE_953 = 2;
// End of dialogue marked failed: what a load that ran out of memory sends instead of an invoice.
constexpr uint8_t FIN_DIALOGUE_ECHEC[] = {0x01, 0x04, 0x00, 0x01};

void entete(uint8_t* m, uint8_t mode, uint8_t nature) {
  std::memcpy(m, ENTETE_FAC, sizeof ENTETE_FAC);
  m[4] = mode;
  m[5] = nature;
}

// The load request: the count and total checked to fit their digits before anything is sent.
Statut demander(const Liaison& l, uint8_t mode, const char* identifiant, uint16_t nb, uint64_t total,
                uint8_t* kilo) {
  if (nb > NB_FACTURES_MAX || total > TAILLE_CHARGEMENT_MAX) {
    tracer(MODULE, NIVEAU_ERREUR, "Trop de factures (%u) ou taille trop grande (%lu)", nb,
           static_cast<unsigned long>(total));
    return KOB_ERR_ZONE;
  }
  uint16_t capacite = 0;
  usLECCalculerTailleMsgIn(FONCTION_DEMANDE_CHARGEMENT_FAC, &capacite);
  // 6 + 9 + 6 + 2 = 23 bytes. The buffer may be larger, but exactly this length is sent.
  constexpr uint16_t TAILLE_DEMANDE = LG_ENTETE_FAC + TAILLE_IDENTIFIANT_FACTURATION + 6 + 2;
  Tampon message(std::max(capacite, TAILLE_DEMANDE));
  if (!message.ok()) return KOB_ERR_MEMOIRE;
  uint8_t* m = message.data();
  entete(m, mode, NATURE_DEMANDE_FAC);
  std::memcpy(m + LG_ENTETE_FAC, identifiant, TAILLE_IDENTIFIANT_FACTURATION);
  char chiffres[9] = {};
  // Zero padding keeps both fields at fixed width: a total of 12345 and 7 invoices give
  // "01234507". The limits checked on entry guarantee 8 digits, and the ninth byte of the array
  // holds only the terminator, which is not copied.
  std::snprintf(chiffres, sizeof chiffres, "%06lu%02u", static_cast<unsigned long>(total), nb);
  std::memcpy(m + LG_ENTETE_FAC + TAILLE_IDENTIFIANT_FACTURATION, chiffres, 8);
  std::unique_ptr<Tampon> reponse;
  if (const Statut r = allouer_reponse(FONCTION_DEMANDE_CHARGEMENT_FAC, &reponse); r != KOB_OK) return r;
  tracer(MODULE, NIVEAU_DEBUG, "Message demande de chargement FAC PdT");
  uint16_t recu = 0;
  if (const Statut r = echanger(l, m, TAILLE_DEMANDE, *reponse, &recu); r != KOB_OK) return r;
  if (const Statut r = usLECVerifLongueurMessageLecteur(FONCTION_DEMANDE_CHARGEMENT_FAC, recu); r != KOB_OK)
    return r;
  return usLECLireReponseDemandeChargement(reponse->data(), recu, NATURE_DEMANDE_FAC, kilo);
}

// One group's invoices, message after message.
class EnvoiGroupe {
 public:
  EnvoiGroupe(const Liaison& l, uint8_t mode, uint16_t groupe, uint16_t nb, uint16_t bloc, uint16_t* restant,
              ZData travail)
      : l_(l), mode_(mode), groupe_(groupe), nb_(nb), bloc_(bloc), restant_(restant), travail_(travail) {}

  // Sends occurrences 1 to nb_ in order, so nb_ must be at least 1: the first invoice is built
  // before any test of the count. Each turn sends the prepared message, reads the answer, then
  // prepares the next part of this invoice or the start of the next one.
  Statut envoyer() {
    uint16_t n = 0;
    usLECCalculerTailleMsgIn(FONCTION_FACTURE_PDT, &n);
    n = std::max<uint16_t>(n, LG_ENTETE_FAC);
    // One buffer is reused for each part. It holds a block plus the fixed header, because the
    // block size counts only what follows those 6 bytes.
    message_ = std::make_unique<Tampon>(static_cast<uint64_t>(bloc_) + n);
    if (!message_->ok()) return fermer_sans_memoire(n);
    if (const Statut r = debuter_facture(1); r != KOB_OK) return r;
    std::unique_ptr<Tampon> reponse;
    if (const Statut r = allouer_reponse(FONCTION_FACTURE_PDT, &reponse); r != KOB_OK) return r;
    for (;;) {
      tracer(MODULE, NIVEAU_DEBUG, "Message de chargement FSE PdT");
      uint16_t recu = 0;
      Statut r = echanger(l_, message_->data(), taille_, *reponse, &recu);
      tracer(MODULE, NIVEAU_DEBUG, "usResultat apres echange %u", r);
      if (r != KOB_OK) return r;
      if (recu == 0) return KOB_ERR_REPONSE_LECTEUR;
      if ((r = usLECVerifLongueurMessageLecteur(FONCTION_FACTURE_PDT, recu)) != KOB_OK) return r;
      bool fin = false;
      // The two flags describe the message just sent, so they must be read before the next part is
      // prepared. Both true is the one case where an end of dialogue is a success.
      r = usLECLireReponseFacturePdT(reponse->data(), recu, dernier_ && complet_, &fin);
      if (r != KOB_OK || fin) return r;
      // The terminal asked to go on but this group is exhausted; the caller may still have another
      // group to send.
      if (occurrence_ == nb_ && complet_) return KOB_OK;
      r = complet_ ? debuter_facture(static_cast<uint16_t>(occurrence_ + 1)) : continuer_facture();
      if (r != KOB_OK) return r;
    }
  }

 private:
  // Only the message's own bytes could be had: the dialogue is closed as failed.
  Statut fermer_sans_memoire(uint16_t n) {
    tracer(MODULE, NIVEAU_ERREUR, "Attention probl\xe8me d'allocation du message vers le lecteur");
    Tampon court(std::max<uint16_t>(n, sizeof FIN_DIALOGUE_ECHEC));
    if (!court.ok()) return KOB_ERR_MEMOIRE;
    std::memcpy(court.data(), FIN_DIALOGUE_ECHEC, sizeof FIN_DIALOGUE_ECHEC);
    std::unique_ptr<Tampon> reponse;
    if (allouer_reponse(FONCTION_FACTURE_PDT, &reponse) == KOB_OK) {
      uint16_t recu = 0;
      // The outcome of this exchange is ignored: the caller gets the memory error whether or not
      // the terminal took the closing message.
      echanger(l_, court.data(), sizeof FIN_DIALOGUE_ECHEC, *reponse, &recu);
    }
    return KOB_ERR_MEMOIRE;
  }

  // The first message of an invoice: its header and as much of its body as the block leaves.
  Statut debuter_facture(uint16_t occurrence) {
    occurrence_ = occurrence;
    envoye_ = 0;
    PositionZData p1;
    uint64_t l1 = 0;
    if (const Statut r = usMANGetAdresseChamp(groupe_, occurrence, 1, travail_, &p1, &l1); r != KOB_OK) return r;
    if (const Statut r = usMANGetAdresseChamp(groupe_, occurrence, 2, travail_, &position_, &longueur_); r != KOB_OK)
      return r;
    const bool chiffre = mode_ == MODE_FAC_CHIFFRE;
    // Requiring l1 + 4 < bloc_ leaves at least one body byte after the length byte, the two marks
    // and the extra byte of the ciphering mode. The extra byte sits at offset 46, so the body
    // needs 47 bytes or more.
    if (l1 > ENTETE_FACTURE_MAX || l1 + 4 >= bloc_ || (chiffre && longueur_ <= POSITION_OCTET_SUPPLEMENTAIRE)) {
      tracer(MODULE, NIVEAU_ERREUR, "Facture %u du groupe %u : champ 1 de %lu octets, champ 2 de %lu octets",
             occurrence, groupe_, static_cast<unsigned long>(l1), static_cast<unsigned long>(longueur_));
      return KOB_ERR_REPONSE_LECTEUR;
    }
    uint8_t* m = message_->data();
    entete(m, mode_, NATURE_DONNEES_FAC);
    uint64_t p = LG_ENTETE_FAC;
    if (chiffre) {
      // Works on a copy, so that position_ stays at the start of the body for ajouter_corps.
      PositionZData q = position_;
      uint8_t octet = 0;
      if (usMANAvanceDansZone(travail_, &q, POSITION_OCTET_SUPPLEMENTAIRE) != KOB_OK ||
          usMANExtraitDonneesZDataDansSegment(travail_, q, 1, &octet) != KOB_OK)
        return KOB_ERR_REPONSE_LECTEUR;
      m[p++] = octet == ' ' ? 'F' : octet;
    }
    m[p++] = static_cast<uint8_t>(l1);
    if (const Statut r = usMANCopieDonneesZDataDansSegment(travail_, p1, l1, m, &p); r != KOB_OK) return r;
    // Counted once per invoice, not per part: every part of the last invoice therefore carries the
    // last-invoice mark. The count must drop before ajouter_corps writes that mark.
    --*restant_;
    dernier_ = *restant_ == 0;
    // What is left of the block after the length byte, field 1, the two marks and the optional
    // extra byte. With a block of 1018, a 100-byte header and ciphering, 1018 - 100 - 3 - 1 = 914
    // body bytes fit.
    const uint64_t place = bloc_ - l1 - 3 - (chiffre ? 1 : 0);
    return ajouter_corps(p, place);
  }

  // The next part of the current invoice.
  Statut continuer_facture() {
    entete(message_->data(), mode_, NATURE_DONNEES_FAC);
    // A continuation loses only the two marks. Following the 1018 example, a body of 2000 bytes
    // goes out as 914, then 1016, then 70.
    return ajouter_corps(LG_ENTETE_FAC, bloc_ - 2u);
  }

  // The two marks at p, then the next bytes of the body within `place`.
  Statut ajouter_corps(uint64_t p, uint64_t place) {
    uint8_t* m = message_->data();
    // A body that exactly fills the place is complete at once, so no empty continuation follows
    // it.
    const uint64_t n = std::min(longueur_ - envoye_, place);
    complet_ = envoye_ + n == longueur_;
    m[p++] = dernier_ ? 1 : 0;
    m[p++] = complet_ ? 1 : 0;
    if (const Statut r = usMANCopieDonneesZDataDansSegment(travail_, position_, n, m, &p); r != KOB_OK) return r;
    // The position moves only when another part will be read from it; debuter_facture sets it
    // afresh for each invoice.
    if (!complet_)
      if (const Statut r = usMANAvanceDansZone(travail_, &position_, n); r != KOB_OK) return r;
    envoye_ += n;
    taille_ = static_cast<uint16_t>(p);
    return KOB_OK;
  }

  const Liaison& l_;
  uint8_t mode_;
  uint16_t groupe_;
  uint16_t nb_;
  uint16_t bloc_;
  // Owned by usTLATransfererFactures and shared by both groups' senders.
  uint16_t* restant_;
  ZData travail_;
  std::unique_ptr<Tampon> message_;
  uint16_t taille_ = 0;
  uint16_t occurrence_ = 0;
  // The next unsent byte of the current body, kept in step with envoye_.
  PositionZData position_;
  uint64_t longueur_ = 0;
  uint64_t envoye_ = 0;
  bool dernier_ = false;
  bool complet_ = false;
};

Statut envoyer_groupe(const Liaison& l, uint8_t mode, uint16_t groupe, uint16_t nb, uint16_t bloc, uint16_t* restant,
                      ZData travail) {
  EnvoiGroupe envoi(l, mode, groupe, nb, bloc, restant, travail);
  return envoi.envoyer();
}

}  // namespace

// Adds up the widths of the constants named by the first matching row; later matches are not
// looked at. Parts of 8, 9 and 20 give 37. On failure *pusTaille is left untouched.
Statut usGetTailleFacture(uint16_t* pusTaille) {
  if (pusTaille == nullptr || g_stoutChgFactTlaMsg == nullptr) return KOB_ERR_ZONE;
  for (uint16_t i = 0; i < g_usNbPosteTabstoutChgFactTlaMsg; ++i) {
    const OutChgFactTlaMsg& ligne = g_stoutChgFactTlaMsg[i];
    if (ligne.usChamp1 != LIGNE_FACTURE_953) continue;
    // Widened to 32 bits before adding, so that an end beyond 65535 is caught by the bound check
    // instead of wrapping. An end equal to the table's count is valid, as fin is exclusive.
    const uint32_t fin = uint32_t{ligne.usIndPremiereConst} + ligne.usNbConst;
    if (g_stoutChgFactTlaMsgConst == nullptr || fin > g_usNbPosteTabstoutChgFactTlaMsgConst) return KOB_ERR_ZONE;
    uint32_t somme = 0;
    for (uint32_t c = ligne.usIndPremiereConst; c < fin; ++c) somme += g_stoutChgFactTlaMsgConst[c].usLgConst;
    // The sum must fit the 16-bit result, otherwise the cast below would truncate it.
    if (somme > 0xFFFF) return KOB_ERR_ZONE;
    *pusTaille = static_cast<uint16_t>(somme);
    return KOB_OK;
  }
  return KOB_ERR_ZONE;
}

Statut usTLATransfererFactures(uint16_t usNumLecteur, uint8_t bModeTL, const TransfertFactures& t) {
  // Looking one character past the expected 9 rejects longer identifiers as well as shorter ones,
  // without reading further than 10 bytes.
  if (t.pcIdentifiant == nullptr ||
      strnlen(t.pcIdentifiant, TAILLE_IDENTIFIANT_FACTURATION + 1) != TAILLE_IDENTIFIANT_FACTURATION)
    return KOB_ERR_ARGUMENT;
  return en_session("KOB_ChgFSEPdT", usNumLecteur, bModeTL, [&](const Liaison& l) -> Statut {
    tracer(MODULE, NIVEAU_DEBUG, "Demande de chargement de FAC PdT");
    // Covers both groups from the start, so the final FSE is not marked last when DRE follow.
    uint16_t restant = static_cast<uint16_t>(t.usNbFSE + t.usNbDRE);
    const uint8_t mode = t.bModele140 != 0 ? MODE_FAC_CHIFFRE : MODE_FAC_CLAIR;
    uint16_t nb = 0;
    uint64_t total = 0;
    if (t.bModele140 != 0) {
      uint16_t taille_facture = 0;
      if (const Statut r = usGetTailleFacture(&taille_facture); r != KOB_OK) return r;
      nb = restant;
      // Every invoice counts for one full table record: 3 FSE and 2 DRE with records of 800 bytes
      // announce 4000.
      total = static_cast<uint64_t>(nb) * taille_facture;
    } else {
      // Refused before anything is asked of the terminal: without ciphering, a load needs at least
      // one FSE and no DRE.
      if (t.usNbFSE == 0 || t.usNbDRE != 0) return KOB_ERR_MODELE_TERMINAL;
      nb = t.usNbFSE;
      total = t.ulTailleFSE;
    }
    uint8_t kilo = 0;
    if (const Statut r = demander(l, mode, t.pcIdentifiant, nb, total, &kilo); r != KOB_OK) return r;
    uint16_t bloc = 0;
    if (const Statut r = usLECTailleBloc(kilo, RETRAIT_BLOC_FAC, &bloc); r != KOB_OK) return r;
    tracer(MODULE, NIVEAU_DEBUG, "Taille Max des blocs a envoyer au lecteur = %u", bloc);
    Statut r = KOB_OK;
    // An empty group is skipped, as envoyer would otherwise look up a first occurrence. DRE are
    // sent only once the FSE group has succeeded.
    if (t.usNbFSE != 0) r = envoyer_groupe(l, mode, GROUPE_FSE_PDT, t.usNbFSE, bloc, &restant, t.tTravail);
    if (r == KOB_OK && t.bModele140 != 0 && t.usNbDRE != 0)
      r = envoyer_groupe(l, mode, GROUPE_DRE_PDT, t.usNbDRE, bloc, &restant, t.tTravail);
    return r;
  });
}

}  // namespace kob
