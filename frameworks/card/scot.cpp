// The first-generation chips' commands and the image of the working zone. What the card gives
// (its zone bounds, its table's addresses, the answers' lengths) is checked before any byte of it
// lands in the image or a caller's buffer.
#include "scot.h"

#include <cstring>
#include <new>

#include "api_lecteurs.h"
#include "conversions.h"
#include "cryptographie.h"
#include "etat_carte.h"
#include "orbile1.h"
#include "trace_torval.h"
#include "transport_pcsc.h"
#include "transport_trelm.h"

namespace carte {

namespace {

// Sends the chip's commands through the reader layer, turns status words into statuses, and keeps
// for each reader an in-memory image of the card's working zone. The image is filled from the
// table of contents first, then the zones' data, then the serial number, either in one call of
// CacheSCOT or step by step through CacheLecteurSCOT. Once G_sFlagCache is 1, LectureSCOT answers
// from the image, and successful writes, erasures and validations are mirrored into it.
// ControleCacheSCOT later decides whether the image still matches the card. AllouerGlobalesSCOT
// must run for a reader before its other calls, and OnSCOT marks its card as present.
struct EtatSCOT {
  // Indexed by reader number minus one, since reader numbers start at 1.
  std::vector<LecteurSCOT> lecteurs;
  std::vector<uint16_t> indices;
  // Makes MotEtatSCOT fold the bits of the second status byte into the status. ValidationCleSCOT
  // raises it for a single command.
  bool G_ErreurEtendu = false;
  // The stepwise loading's counters, one loading at a time across all readers.
  uint16_t bloc = 0;
  // Counted in bytes, not in card addresses, which advance by two for each byte.
  uint16_t octets_lus = 0;
  // Carried from one call to the next because the SOP entry and the end of the table may lie in
  // different blocks.
  uint16_t sop_comptees = 0;
};
// Built on first use and shared by all readers, so references taken from it stay valid, but
// pointers to its vectors' elements do not survive a resize.
EtatSCOT& etat() {
  static EtatSCOT e;
  return e;
}

// The text goes through "%s" so that a percent sign in it is never read as a format.
void trace700(const char* texte) { tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG, "%s", texte); }

// Sends a command that carries data to the card and gets only a status word back. Fewer than two
// bytes means there is no status word to judge.
Statut entrant(uint16_t usLecteur, const uint8_t* commande, uint16_t lg) {
  uint8_t sw[2] = {};
  uint16_t lg_sw = 0;
  if (const Statut s = L_Entrant(usLecteur, commande, lg, sw, &lg_sw); s != TOR_OK) return s;
  if (lg_sw < 2) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatSCOT(usLecteur, sw);
}

// n bytes (1..256) of data from a 5-byte command.
Statut sortant(uint16_t usLecteur, const uint8_t* commande, uint16_t n, uint8_t* destination) {
  uint8_t reponse[300];
  uint16_t lg = 0;
  if (const Statut s = L_Sortant(usLecteur, commande, reponse, &lg); s != TOR_OK) return s;
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  const Statut s = MotEtatSCOT(usLecteur, reponse + lg - 2);
  // The card's own refusal comes before the length check: a refused command brings no data, and
  // the caller should see the card's status rather than a length error.
  if (s != TOR_OK) return s;
  if (lg != n + 2u) return TOR_ERR_LONGUEUR_REPONSE;
  std::memcpy(destination, reponse, n);
  return TOR_OK;
}

// Tells whether a read can be served from the image: the range must end within the working zone as
// well as within the buffer. Two addresses make one byte, so 16 bytes from 0x0800 end at 0x0820.
bool image_couvre(const LecteurSCOT& l, uint32_t adresse, uint32_t octets) {
  if (adresse < l.G_sAdrDebZT || adresse + 2 * octets > l.G_sAdrFinZT) return false;
  return (adresse - l.G_sAdrDebZT) / 2 + octets <= TAILLE_IMAGE_SCOT;
}

// Turns a card address into a place in the image, or null when the range falls outside it. With a
// zone starting at 0x0800, address 0x0810 is byte 8. Unlike image_couvre it does not look at the
// end of the zone, only at the size of the buffer.
uint8_t* dans_image(LecteurSCOT& l, uint32_t adresse, uint32_t octets) {
  if (adresse < l.G_sAdrDebZT) return nullptr;
  const uint32_t pos = (adresse - l.G_sAdrDebZT) / 2;
  if (pos + octets > TAILLE_IMAGE_SCOT || octets > TAILLE_IMAGE_SCOT) return nullptr;
  return l.G_sCacheData.data() + pos;
}

// 0xFF is also what EffacementSCOT leaves in the image, so an unread byte looks like an erased
// one.
void vider_image(LecteurSCOT& l) { std::fill(l.G_sCacheData.begin(), l.G_sCacheData.end(), 0xFF); }

// Wipes what was read so far, so that no half-loaded table stays behind the failed state.
void echec_chargement(LecteurSCOT& l) {
  l.G_sEtatChargementCache = CHARGEMENT_ECHEC;
  l.G_sAdrDebZSOP = 0;
  vider_image(l);
}

// The serial-number block straight from the reader's transport.
Statut lire_bloc_numserie(uint16_t usLecteur, const LecteurSCOT& l, uint8_t* bloc) {
  // The block is the 16 bytes just below G_sAdrFond: 0x20 addresses at two per byte.
  const uint16_t adresse = static_cast<uint16_t>(l.G_sAdrFond - 0x20);
  const uint8_t commande[] = {CLA_SCOT, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x10};
  uint8_t reponse[300];
  uint16_t lg = 0;
  Statut s = TOR_OK;
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC:
      s = gestion_appels_pcsc(usLecteur);
      if (s == TOR_OK) s = SortantPCSC(usLecteur, commande, reponse, &lg);
      break;
    case TYPE_LECTEUR_TRELM: {
      s = gestion_appel_tortrelm(usLecteur);
      uint8_t compteur = 0;
      if (s == TOR_OK) s = SortantTRELM(usLecteur, commande, reponse, &lg, &compteur);
      break;
    }
    default:
      return TOR_NON_INIT;
  }
  if (s != TOR_OK) return s;
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  if (const Statut m = MotEtatSCOT(usLecteur, reponse + lg - 2); m != TOR_OK) return m;
  // 16 bytes of data and the two of the status word.
  if (lg != 18) return TOR_ERR_LONGUEUR_REPONSE;
  std::memcpy(bloc, reponse, 16);
  return TOR_OK;
}

// Replaces the stored number only if the block was read and its control bits are right; otherwise
// the earlier number stays. The caller must have checked the reader number, because the transport
// is chosen from the reader's record.
Statut get_num_serie(uint16_t usLecteur, LecteurSCOT& l) {
  trace700("INFO = R\xE9" "cuperation du num\xE9ro de s\xE9rie");
  uint8_t bloc[16];
  if (const Statut s = lire_bloc_numserie(usLecteur, l, bloc); s != TOR_OK) return s;
  return DeriverNumSerieSCOT(bloc, l.G_sNumSerieHexa);
}

// The card state that comes with the counter is dropped; callers here need only the counter.
Statut compteur_etat(uint16_t usLecteur, uint8_t* compteur) {
  uint8_t etat_carte = 0;
  switch (lecteur(usLecteur).G_sTypeLecteur) {
    case TYPE_LECTEUR_PCSC: return CompteurEtatPCSC(usLecteur, &etat_carte, compteur);
    case TYPE_LECTEUR_TRELM: return CompteurEtatTRELM(usLecteur, &etat_carte, compteur);
    default: return TOR_NON_INIT;
  }
}

// One block of 40 bytes of the table of contents (block c from the end of the working zone),
// copied into the image and its ten entries examined from the highest. *fin: type 127 met.
Statut examiner_bloc(uint16_t usLecteur, LecteurSCOT& l, uint16_t c, uint16_t* sop, bool* fin) {
  // Blocks are 80 addresses long and counted backwards: block 0 starts at G_sAdrFinZT - 80, block
  // 1 at G_sAdrFinZT - 160. The subtraction is unsigned and may wrap for a large c, which the
  // first test below catches. This refusal is also what ends a scan that never meets the end
  // entry.
  const uint32_t adresse = static_cast<uint32_t>(l.G_sAdrFinZT) - 80u - 80u * c;
  // The scan stays inside the working zone and the image.
  if (l.G_sAdrFinZT < 80u + 80u * c || adresse < l.G_sAdrDebZT || dans_image(l, adresse, 40) == nullptr)
    return TOR_ERR_NUMSERIE;
  uint8_t bloc[40];
  if (const Statut s = LectureCarteSCOT(usLecteur, static_cast<uint16_t>(adresse), 40, bloc); s != TOR_OK) return s;
  std::memcpy(dans_image(l, adresse, 40), bloc, 40);
  // Entries are four bytes each and the table grows downwards, so the highest one comes first.
  for (int e = 9; e >= 0; --e) {
    const EntreeTable t = DecoderEntreeTable(bloc + 4 * e);
    if (t.cassee) return TOR_ERR_NUMSERIE;
    // Overwritten by each entry in turn. The end entry is the last to set it, so its address
    // becomes the limit that taille_donnees measures against.
    lecteur(usLecteur).G_sAdrDerniereZone = t.adresse;
    if (t.type == TYPE_SOP) {
      l.G_sAdrDebZSOP = t.adresse;
      // An entry whose top bit is still set gives its address but is not counted, so it cannot
      // satisfy the rule of exactly one SOP zone.
      if (t.compte_sop) ++*sop;
    }
    if (t.type == TYPE_FIN_TABLE) {
      *fin = true;
      return TOR_OK;
    }
  }
  return TOR_OK;
}

// The data of the zones, (last zone - start) / 2 bytes, must lie inside the zone and the image.
Statut taille_donnees(uint16_t usLecteur, const LecteurSCOT& l, uint16_t* octets) {
  // This address comes from the table on the card, so it is bounded on both sides before the
  // subtraction; for a zone starting at 0x0800 and a last address of 0x0900, 128 bytes are to be
  // read.
  const uint16_t derniere = lecteur(usLecteur).G_sAdrDerniereZone;
  if (derniere < l.G_sAdrDebZT || derniere > l.G_sAdrFinZT || (derniere - l.G_sAdrDebZT) / 2u > TAILLE_IMAGE_SCOT)
    return TOR_ERR_NUMSERIE;
  *octets = static_cast<uint16_t>((derniere - l.G_sAdrDebZT) / 2);
  return TOR_OK;
}

// Reads one piece straight into its place in the image, so a failure may leave that place partly
// filled.
Statut lire_morceau(uint16_t usLecteur, LecteurSCOT& l, uint16_t adresse, uint16_t octets) {
  uint8_t* ici = dans_image(l, adresse, octets);
  if (ici == nullptr) return TOR_ERR_NUMSERIE;
  if (const Statut s = LectureCarteSCOT(usLecteur, adresse, octets, ici); s != TOR_OK) return s;
  // The two bytes after the piece are set to 0xFF, marking where the data stops. The next piece,
  // if there is one, overwrites them.
  if (uint8_t* apres = dans_image(l, adresse + 2u * octets, 2); apres != nullptr) apres[0] = apres[1] = 0xFF;
  return TOR_OK;
}

// Records what ControleCacheSCOT will compare with later: the serial number as decimal text,
// reread from the card, and the first 12 bytes of the SOP zone. The image must already hold that
// zone, so this comes after the data.
Statut finir_chargement(uint16_t usLecteur, LecteurSCOT& l) {
  if (const Statut s = NumSerieSCOT(usLecteur, l.G_sNumSeriePrecedent, 0, 1); s != TOR_OK) return s;
  if (const uint8_t* sop = dans_image(l, l.G_sAdrDebZSOP, 12); sop != nullptr)
    std::memcpy(l.G_sCacheZsopPrecedent, sop, 12);
  l.G_sFlagCache = 1;
  return TOR_OK;
}

// Takes the current counter as the reference for an unchanged card. The state becomes finished
// even if the counter can't be read; the old reference is then kept.
Statut noter_compteur(uint16_t usLecteur, LecteurSCOT& l) {
  l.G_sEtatChargementCache = CHARGEMENT_FINI;
  uint8_t compteur = 0;
  const Statut s = compteur_etat(usLecteur, &compteur);
  if (s == TOR_OK) l.G_sCompteurEtatPrecedentSCOT = compteur;
  return s;
}

// Returns the reader to the start of loading and drops the references as well as the image, so
// nothing of the old card can match the next one. For a reader error the reader's own card counter
// is reset too.
void abandonner_image(uint16_t usLecteur, LecteurSCOT& l, Statut s) {
  l.G_sFlagCache = 0;
  l.G_sEtatChargementCache = CHARGEMENT_DEBUT;
  vider_image(l);
  std::memset(l.G_sCacheZsop, 0xFF, sizeof l.G_sCacheZsop);
  std::memset(l.G_sCacheZsopPrecedent, 0xFF, sizeof l.G_sCacheZsopPrecedent);
  std::memset(l.G_sNumSeriePrecedent, 0, sizeof l.G_sNumSeriePrecedent);
  l.G_sCompteurEtatPrecedentSCOT = -1;
  l.G_sAdrDebLectData = l.G_sAdrDebZSOP = INCONNU_16;
  lecteur(usLecteur).G_sAdrDerniereZone = INCONNU_16;
  if (s == TOR_ERR_LECTEUR) lecteur(usLecteur).G_sCompteurEtatPrecedentCARTE = -1;
}

// After this controle_appel_SCOT refuses the reader until OnSCOT is called again.
void oublier_carte(uint16_t usLecteur, LecteurSCOT& l) {
  OublierCarteV1(usLecteur);
  l.G_sTabNumLectSCOT = 0;
}

}  // namespace

// Unpacks a 32-bit entry: two leading bits, an 8-bit type, an 8-bit subtype and a 14-bit address.
// Subtracting 128 flips the type's top bit: for 3F C0 08 00 the raw type is 252 + 3 = 255, giving
// 127, and the address is 0x0800.
EntreeTable DecoderEntreeTable(const uint8_t* b) {
  EntreeTable t{};
  t.type = static_cast<uint8_t>(((b[0] * 4 + b[1] / 64) % 256 - 128) & 0xFF);
  t.sous_type = static_cast<uint8_t>(((b[1] % 64) * 4 + b[2] / 64) % 256);
  t.adresse = static_cast<uint16_t>((b[2] % 64) * 256 + b[3]);
  t.valide = (b[0] & 0xC0) == 0;
  // The same bit that the write methods set in the image and validation clears.
  t.compte_sop = (b[0] & 0x80) == 0;
  t.cassee = b[0] == 0xFF && b[1] == 0xFF && b[2] == 0xFF && b[3] == 0xFF;
  return t;
}

// Null for reader 0 and for numbers not yet allocated. The pointer must not be kept across
// AllouerGlobalesSCOT or FinSCOT, which may move or free the records.
LecteurSCOT* lecteur_scot(uint16_t usLecteur) {
  std::vector<LecteurSCOT>& v = etat().lecteurs;
  return usLecteur == 0 || usLecteur > v.size() ? nullptr : &v[usLecteur - 1];
}

uint16_t* table_indice_scot() { return etat().indices.empty() ? nullptr : etat().indices.data(); }

// Turns a status word into a status. In extended mode the bits of the second byte are added to it:
// 0x10 gives 0x100, 0x20 gives 0x200, and 0x40 gives 0x300 whatever those two are. So 90 20
// becomes TOR_OK + 0x200. 6A81 keeps its own status in both modes.
Statut EtatEtenduSCOT(const uint8_t* sw, bool etendu) {
  if (sw[0] == 0x6A && sw[1] == 0x81) return TOR_CARTE_6A81;
  const Statut base = sw[0] == 0x90 && (sw[1] & 0x0F) == 0 ? TOR_OK : TOR_ERR_CARTE;
  if (!etendu) return base;
  Statut s = base;
  if ((sw[1] & 0x40) != 0)
    s = static_cast<Statut>(s + 0x300);
  else
    s = static_cast<Statut>(s + 0x100 * ((sw[1] >> 4) & 1) + 0x200 * ((sw[1] >> 5) & 1));
  if ((sw[1] & 0x80) != 0) s = static_cast<Statut>(s + 0x400);
  return s;
}

// Keeps the raw status word in the reader's record, when the number is valid, before it is reduced
// to a status.
Statut MotEtatSCOT(uint16_t usLecteur, const uint8_t* sw) {
  const uint16_t mot = static_cast<uint16_t>(sw[0] << 8 | sw[1]);
  if (controle_num_lect(usLecteur) == TOR_OK) lecteur(usLecteur).G_sMe1Me2 = mot;
  if (mot != 0x9000) tracer(CATEGORIE_TORPCSC, PRIORITE_DEBUG, "\t\tEtat = %04lXH", static_cast<unsigned long>(mot));
  return EtatEtenduSCOT(sw, etat().G_ErreurEtendu);
}

// Takes bytes 12 to 15 as one 32-bit number and shifts it right by five bits: 01 23 45 67 gives 00
// 09 1A 2B. The two top bits of bytes 0 and 12 must be clear, otherwise nothing is written to the
// output.
Statut DeriverNumSerieSCOT(const uint8_t* b, uint8_t* s) {
  if (b[0] >= 0x40 || b[12] >= 0x40) return TOR_ERR_BITS_CONTROLE;
  uint8_t n[4];
  n[0] = static_cast<uint8_t>(b[12] / 32);
  n[1] = static_cast<uint8_t>((b[12] * 8 + b[13] / 32) % 256);
  n[2] = static_cast<uint8_t>((b[13] * 8 + b[14] / 32) % 256);
  n[3] = static_cast<uint8_t>((b[14] * 8 + b[15] / 32) % 256);
  // Unless the block starts with 3F B9, the four low bits of byte 1 are inserted below the two
  // highest bits used from byte 12. With byte 1 at 05, the example 00 09 1A 2B becomes 02 89 1A
  // 2B.
  if (!(b[0] == 0x3F && b[1] == 0xB9)) {
    n[1] = static_cast<uint8_t>((n[1] & 0x7F) | ((b[1] & 0x01) << 7));
    n[0] = static_cast<uint8_t>(((b[12] / 2) & 0x18) | ((b[1] / 2) & 0x07));
  }
  std::memcpy(s, n, 4);
  return TOR_OK;
}

// Reads from the card in pieces of at most CHUNK_SCOT bytes, bypassing the image. A length of 0
// means 256, and the buffer must have room for that. On failure the pieces already read remain in
// the buffer.
Statut LectureCarteSCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucTampon) {
  uint32_t reste = usOctets == 0 ? 256 : usOctets;
  uint32_t adresse = usAdresse;
  uint32_t position = 0;
  while (reste > 0) {
    const uint16_t n = static_cast<uint16_t>(reste < CHUNK_SCOT ? reste : CHUNK_SCOT);
    const uint8_t commande[] = {CLA_SCOT, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse),
                                static_cast<uint8_t>(n)};
    uint8_t reponse[300];
    uint16_t lg = 0;
    if (const Statut s = L_Sortant(usLecteur, commande, reponse, &lg); s != TOR_OK) return s;
    if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
    // Only the last answer's status word decides, unless an answer lacks its data.
    if (lg != n + 2u) {
      const Statut s = MotEtatSCOT(usLecteur, reponse + lg - 2);
      return s != TOR_OK ? s : TOR_ERR_LONGUEUR_REPONSE;
    }
    std::memcpy(pucTampon + position, reponse, n);
    position += n;
    // The address moves twice as fast as the position in the buffer.
    adresse += 2u * n;
    reste -= n;
    if (reste == 0) return MotEtatSCOT(usLecteur, reponse + lg - 2);
  }
  return TOR_OK;
}

// Uses the image only if the whole range lies in it; a range that is partly outside is read
// entirely from the card.
Statut LectureSCOT(uint16_t usLecteur, uint16_t usAdresse, uint16_t usOctets, uint8_t* pucTampon) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  const uint16_t n = usOctets == 0 ? 256 : usOctets;
  if (l != nullptr && l->G_sFlagCache == 1 && image_couvre(*l, usAdresse, n)) {
    std::memcpy(pucTampon, l->G_sCacheData.data() + (usAdresse - l->G_sAdrDebZT) / 2, n);
    tracer(CATEGORIE_TORVAL, PRIORITE_DEBUG,
           "    (INFO = Lecture des donn\xE9" "es en cache : %02d octets \xE0 l'adresse 0x%04x )", n, usAdresse);
    return TOR_OK;
  }
  return LectureCarteSCOT(usLecteur, usAdresse, usOctets, pucTampon);
}

// Writes one word of four bytes. The image is changed only after the card has accepted the write,
// so a refusal leaves it as it was.
Statut EcritureSCOT(uint16_t usLecteur, uint16_t usAdresse, const uint8_t* pucMot) {
  const uint8_t commande[] = {CLA_SCOT, 0xD0, static_cast<uint8_t>(usAdresse >> 8), static_cast<uint8_t>(usAdresse), 0x04,
                              pucMot[0], pucMot[1], pucMot[2], pucMot[3]};
  const Statut s = entrant(usLecteur, commande, sizeof commande);
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (s == TOR_OK && l != nullptr && l->G_sFlagCache == 1)
    if (uint8_t* ici = dans_image(*l, usAdresse, 4); ici != nullptr) {
      std::memcpy(ici, pucMot, 4);
      // The top bit marks a word written but not yet validated: 12 34 56 78 is held as 92 34 56 78
      // until ValidationMotSCOT clears the bit.
      ici[0] |= 0x80;
    }
  return s;
}

Statut EcritureIGEA(uint16_t usLecteur, uint16_t usAdresse, uint16_t usMots, const uint8_t* pucDonnees) {
  // 63 words make 252 bytes; 64 would make 256, which does not fit in the one-byte length.
  if (usMots == 0 || usMots > 63) return TOR_ERR_PARAM;
  uint8_t commande[5 + 252] = {CLA_SCOT, 0xD0, static_cast<uint8_t>(usAdresse >> 8), static_cast<uint8_t>(usAdresse),
                               static_cast<uint8_t>(4 * usMots)};
  std::memcpy(commande + 5, pucDonnees, 4u * usMots);
  const Statut s = entrant(usLecteur, commande, static_cast<uint16_t>(5 + 4 * usMots));
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (s == TOR_OK && l != nullptr && l->G_sFlagCache == 1)
    if (uint8_t* ici = dans_image(*l, usAdresse, 4u * usMots); ici != nullptr)
      for (uint16_t m = 0; m < usMots; ++m) {
        // Each word carries its own validation bit, so the bit is set word by word and not just on
        // the first.
        std::memcpy(ici + 4 * m, pucDonnees + 4 * m, 4);
        ici[4 * m] |= 0x80;
      }
  return s;
}

// usA is the first address not erased: from 0x0800 to 0x0810 is 8 bytes. If the range does not fit
// entirely in the image, the image is left unchanged.
Statut EffacementSCOT(uint16_t usLecteur, uint16_t usDe, uint16_t usA) {
  const uint8_t commande[] = {CLA_SCOT, 0x0E, static_cast<uint8_t>(usDe >> 8), static_cast<uint8_t>(usDe), 0x02,
                              static_cast<uint8_t>(usA >> 8), static_cast<uint8_t>(usA)};
  const Statut s = entrant(usLecteur, commande, sizeof commande);
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (s == TOR_OK && l != nullptr && l->G_sFlagCache == 1 && usA > usDe)
    if (uint8_t* ici = dans_image(*l, usDe, (usA - usDe) / 2u); ici != nullptr) std::memset(ici, 0xFF, (usA - usDe) / 2u);
  return s;
}

// Clears in the image the bit that EcritureSCOT set, so that the word reads as its plain value
// again.
Statut ValidationMotSCOT(uint16_t usLecteur, uint16_t usAdresse) {
  const uint8_t commande[] = {CLA_SCOT, 0x70, static_cast<uint8_t>(usAdresse >> 8), static_cast<uint8_t>(usAdresse), 0x00};
  const Statut s = entrant(usLecteur, commande, sizeof commande);
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (s == TOR_OK && l != nullptr && l->G_sFlagCache == 1)
    if (uint8_t* ici = dans_image(*l, usAdresse, 1); ici != nullptr) ici[0] &= 0x7F;
  return s;
}

Statut ValidationMotIGEA(uint16_t usLecteur, uint16_t usAdresse, uint16_t usMots) {
  if (usMots < 2) return ValidationMotSCOT(usLecteur, usAdresse);
  // End of the range, not included, at 8 addresses per word: three words from 0x0900 give 0x0918.
  const uint16_t fin = static_cast<uint16_t>(usAdresse + 8 * usMots);
  const uint8_t commande[] = {CLA_SCOT, 0x74, static_cast<uint8_t>(usAdresse >> 8), static_cast<uint8_t>(usAdresse), 0x02,
                              static_cast<uint8_t>(fin >> 8), static_cast<uint8_t>(fin)};
  const Statut s = entrant(usLecteur, commande, sizeof commande);
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (s == TOR_OK && l != nullptr && l->G_sFlagCache == 1)
    for (uint16_t m = 0; m < usMots; ++m)
      if (uint8_t* ici = dans_image(*l, usAdresse + 8u * m, 1); ici != nullptr) ici[0] &= 0x7F;
  return s;
}

Statut VerrousSCOT(uint16_t usLecteur, const uint8_t* v) {
  const uint8_t commande[] = {CLA_SCOT, 0x50, 0x00, 0x00, 0x02, v[0], v[1]};
  return entrant(usLecteur, commande, sizeof commande);
}

Statut AleaSCOT(uint16_t usLecteur, uint8_t* pucAlea) {
  const uint8_t commande[] = {CLA_SCOT, 0xC4, 0x00, 0x00, 0x08};
  return sortant(usLecteur, commande, 8, pucAlea);
}

// Sends six bytes of d followed by the parameter, high byte first. Only a status comes back; the
// 8-byte result is a separate read, ResultatSCOT.
Statut CertificatSCOT(uint16_t usLecteur, const uint8_t* d, uint16_t usParametre) {
  const uint8_t commande[] = {CLA_SCOT, 0x80, 0x00, 0x00, 0x08, d[0], d[1], d[2], d[3], d[4], d[5],
                              static_cast<uint8_t>(usParametre >> 8), static_cast<uint8_t>(usParametre)};
  return entrant(usLecteur, commande, sizeof commande);
}

Statut SignatureIGEA(uint16_t usLecteur, uint16_t usOctets, const uint8_t* pucDonnees) {
  if (usOctets < 9 || usOctets > 64) {
    trace700("parametre nb_octet incorrect (nb_octet < 9 ou > 64)");
    return TOR_ERR_PARAM;
  }
  uint8_t commande[5 + 64] = {CLA_SCOT, 0x80, 0x00, 0x00, static_cast<uint8_t>(usOctets)};
  std::memcpy(commande + 5, pucDonnees, usOctets);
  return entrant(usLecteur, commande, static_cast<uint16_t>(5 + usOctets));
}

Statut ResultatSCOT(uint16_t usLecteur, uint8_t* pucResultat) {
  const uint8_t commande[] = {CLA_SCOT, 0xC0, 0x00, 0x00, 0x08};
  return sortant(usLecteur, commande, 8, pucResultat);
}

// The key number selects the instruction and the length, and pucValeur must hold that many bytes:
// 4, 8, 8, 12 and 8 for keys 1 to 5.
Statut PresenteCleSCOT(uint16_t usLecteur, uint16_t usCle, const uint8_t* pucValeur) {
  struct Cle {
    uint8_t ins;
    uint8_t lg;
  };
  // Keys 6, 12, 13, 14 and 16 have no command at this level: nothing is sent.
  static constexpr Cle cles[] = {{0x20, 4}, {0x10, 8}, {0x30, 8}, {0x20, 12}, {0x32, 8}};
  if (usCle < 1 || usCle > 5) return TOR_ERR_PARAM;
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  const Cle c = cles[usCle - 1];
  // Key 1 goes out with class 0x00 unless the reader's mask version is 14; the other keys use
  // CLA_SCOT.
  const uint8_t classe = usCle == 1 && (l == nullptr || l->G_sVersMasque != 14) ? 0x00 : CLA_SCOT;
  uint8_t commande[5 + 12] = {classe, c.ins, 0x00, 0x00, c.lg};
  std::memcpy(commande + 5, pucValeur, c.lg);
  const Statut s = entrant(usLecteur, commande, static_cast<uint16_t>(5 + c.lg));
  // A key (the holder's code for key 1) does not outlive its presentation.
  thelvane::cryptographie::effacer(commande, sizeof commande);
  return s;
}

Statut ValidationCleSCOT(uint16_t usLecteur) {
  const uint8_t commande[] = {CLA_SCOT, 0x40, 0x00, 0x00, 0x00};
  // The flag is shared by all readers, so it is raised for this command alone and lowered before
  // the status is examined.
  etat().G_ErreurEtendu = true;
  const Statut s = entrant(usLecteur, commande, sizeof commande);
  etat().G_ErreurEtendu = false;
  const Statut haut = s & 0xFF00;
  // When the high byte is exactly 1, 2 or 3 it is returned alone and the low byte is dropped. If
  // 0x400 was added, the full status goes back instead.
  if (haut == 0x300 || haut == 0x200 || haut == 0x100) return haut;
  return s;
}

// Format 0 writes decimal text, with 20 given as its size, and format 1 writes the four raw bytes.
// Unless usForce is 1, the number comes from the last successful reading, without going to the
// card.
Statut NumSerieSCOT(uint16_t usLecteur, void* pvSortie, uint16_t usFormat, uint16_t usForce) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  if (usFormat > 1) return TOR_ERR_PARAM;
  if (usForce == 1)
    if (const Statut s = get_num_serie(usLecteur, *l); s != TOR_OK) return s;
  if (usFormat == 0)
    UC_BufHexaToAsciiDeci(l->G_sNumSerieHexa, 4, static_cast<char*>(pvSortie), 20);
  else
    std::memcpy(pvSortie, l->G_sNumSerieHexa, 4);
  return TOR_OK;
}

// Loads the whole image in one call. If it is already complete, only the counter is read again and
// taken as the new reference.
Statut CacheSCOT(uint16_t usLecteur, uint16_t* pusEtat) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  Statut s = TOR_OK;
  if (!(l->G_sFlagCache == 1 && l->G_sEtatChargementCache == CHARGEMENT_FINI)) {
    vider_image(*l);
    uint16_t sop = 0;
    bool fin = false;
    // Ends at the end entry, or with an error once a block would start below the working zone, so
    // a table without an end cannot loop forever.
    for (uint16_t c = 0; s == TOR_OK && !fin; ++c) s = examiner_bloc(usLecteur, *l, c, &sop, &fin);
    // A failed read once the SOP zone is known is its own failure; otherwise the table is wrong.
    if (s != TOR_OK && s != TOR_ERR_NUMSERIE && sop == 1) {
      echec_chargement(*l);
      *pusEtat = l->G_sEtatChargementCache;
      return s;
    }
    if (s != TOR_OK || sop != 1) {
      echec_chargement(*l);
      *pusEtat = l->G_sEtatChargementCache;
      return TOR_ERR_NUMSERIE;
    }
    uint16_t octets = 0;
    s = taille_donnees(usLecteur, *l, &octets);
    for (uint16_t lus = 0; s == TOR_OK && lus < octets;) {
      const uint16_t n = static_cast<uint16_t>(octets - lus < CHUNK_SCOT ? octets - lus : CHUNK_SCOT);
      s = lire_morceau(usLecteur, *l, static_cast<uint16_t>(l->G_sAdrDebZT + 2 * lus), n);
      lus = static_cast<uint16_t>(lus + n);
    }
    if (s == TOR_OK) s = finir_chargement(usLecteur, *l);
    if (s != TOR_OK) {
      l->G_sEtatChargementCache = CHARGEMENT_ECHEC;
      *pusEtat = l->G_sEtatChargementCache;
      return s;
    }
  }
  s = noter_compteur(usLecteur, *l);
  *pusEtat = l->G_sEtatChargementCache;
  return s;
}

// Does one step of the loading per call: one table block, one piece of data, or the serial number.
// The caller repeats it until the state is finished or failed. Since the counters are shared, a
// loading started on another reader in between would reset them.
Statut CacheLecteurSCOT(uint16_t usLecteur, uint16_t* pusEtat) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  EtatSCOT& e = etat();
  Statut s = TOR_OK;
  // A reference, so each change below goes straight into the reader's record.
  uint16_t& etape = l->G_sEtatChargementCache;
  if (l->G_sFlagCache == 1 && etape == CHARGEMENT_FINI) {
    s = noter_compteur(usLecteur, *l);
    *pusEtat = etape;
    return s;
  }
  switch (etape) {
    case CHARGEMENT_DEBUT:
      vider_image(*l);
      e.bloc = e.octets_lus = e.sop_comptees = 0;
      etape = CHARGEMENT_TABLE;
      break;
    case CHARGEMENT_TABLE: {
      bool fin = false;
      s = examiner_bloc(usLecteur, *l, e.bloc, &e.sop_comptees, &fin);
      // The SOP zone must be there exactly once by the end of the table.
      if (s == TOR_OK && (e.sop_comptees > 1 || (fin && e.sop_comptees != 1))) s = TOR_ERR_NUMSERIE;
      if (s == TOR_ERR_NUMSERIE) {
        echec_chargement(*l);
      } else if (s == TOR_OK && fin) {
        etape = CHARGEMENT_DONNEES;
        l->G_sAdrDebLectData = l->G_sAdrDebZT;
        e.octets_lus = 0;
      } else if (s == TOR_OK) {
        // The state stays the same, so the next call examines the next lower block.
        ++e.bloc;
      }
      break;
    }
    case CHARGEMENT_DONNEES: {
      uint16_t octets = 0;
      s = taille_donnees(usLecteur, *l, &octets);
      if (s == TOR_OK && e.octets_lus < octets) {
        const uint16_t n = static_cast<uint16_t>(octets - e.octets_lus < CHUNK_SCOT ? octets - e.octets_lus : CHUNK_SCOT);
        s = lire_morceau(usLecteur, *l, l->G_sAdrDebLectData, n);
        if (s == TOR_OK) {
          l->G_sAdrDebLectData = static_cast<uint16_t>(l->G_sAdrDebLectData + 2 * n);
          e.octets_lus = static_cast<uint16_t>(e.octets_lus + n);
        }
      }
      // Tested after the read, so the last piece moves to the next step in the same call, and a
      // zone with no data passes without reading.
      if (s == TOR_OK && e.octets_lus >= octets) {
        // From here LectureSCOT may answer from the image, although the serial number is still to
        // be recorded.
        l->G_sFlagCache = 1;
        etape = CHARGEMENT_NUMSERIE;
      }
      break;
    }
    case CHARGEMENT_NUMSERIE:
      // The counter is not read here: the next call finds the image complete and records it at the
      // top.
      s = finir_chargement(usLecteur, *l);
      if (s == TOR_OK) etape = CHARGEMENT_FINI;
      break;
    case CHARGEMENT_FINI:
      s = noter_compteur(usLecteur, *l);
      break;
    // A failed loading also ends here and stays failed until OnSCOT or abandonner_image puts the
    // state back to the start.
    default:
      s = TOR_NON_TROUVE;
  }
  if (s != TOR_OK) etape = CHARGEMENT_ECHEC;
  *pusEtat = etape;
  return s;
}

// Compares the card with the loaded image. *pusEtat becomes 0 if the image still holds, 1 if none
// is complete, 2 if the card or its SOP zone differs, and CHARGEMENT_ECHEC if the card could not
// be checked. Most card failures show in this state while the returned status is TOR_OK.
Statut ControleCacheSCOT(uint16_t usLecteur, uint16_t* pusEtat) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  *pusEtat = 0;
  if (!(l->G_sFlagCache == 1 && l->G_sEtatChargementCache == CHARGEMENT_FINI)) {
    *pusEtat = 1;
    return TOR_OK;
  }
  trace700("INFO = Controle du num\xE9ro de s\xE9rie");
  const uint16_t adresse = static_cast<uint16_t>(l->G_sAdrFond - 0x20);
  const uint8_t commande[] = {CLA_SCOT, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x10};
  uint8_t reponse[300];
  uint16_t lg = 0;
  uint8_t compteur = 0;
  const auto lire = [&]() {
    Statut s = L_SortantCompteur(usLecteur, commande, reponse, &lg, &compteur);
    // The length is checked first because the status word is at offset 16 only in an answer of 18
    // bytes.
    if (s == TOR_OK && lg != 18) s = TOR_ERR_LONGUEUR_REPONSE;
    if (s == TOR_OK) s = MotEtatSCOT(usLecteur, reponse + 16);
    return s;
  };
  bool rallumee = false;
  bool echec = false;
  Statut s = lire();
  // A failed read may only mean that the card lost power, so it is powered on through its
  // transport and read once more before giving up.
  if (s != TOR_OK) {
    const uint8_t type = lecteur(usLecteur).G_sTypeLecteur;
    uint8_t atr[40];
    uint16_t lg_atr = 0;
    if (type == TYPE_LECTEUR_PCSC) {
      s = gestion_appels_pcsc(usLecteur);
      if (s == TOR_OK) s = OnPCSC(usLecteur, atr, &lg_atr);
    } else if (type == TYPE_LECTEUR_TRELM) {
      s = gestion_appel_tortrelm(usLecteur);
      if (s == TOR_OK) s = OnTRELM(usLecteur, atr, &lg_atr);
    } else {
      oublier_carte(usLecteur, *l);
      *pusEtat = CHARGEMENT_ECHEC;
      return TOR_NON_INIT;
    }
    rallumee = true;
    if (s == TOR_OK) s = lire();
    if (s != TOR_OK) {
      if (type == TYPE_LECTEUR_PCSC)
        OffPCSC(usLecteur);
      else
        OffTRELM(usLecteur);
      echec = true;
      // The failure is carried by echec from here on, so the caller learns it from *pusEtat.
      s = TOR_OK;
    }
  }
  if (!echec) {
    uint8_t numero[4];
    if (DeriverNumSerieSCOT(reponse, numero) != TOR_OK) {
      trace700("ERR_BIT_SYSTEME");
      echec = true;
    } else {
      char texte[21];
      UC_BufHexaToAsciiDeci(numero, 4, texte, 20);
      if (std::memcmp(texte, l->G_sNumSeriePrecedent, 20) != 0) {
        *pusEtat = 2;
        std::memcpy(l->G_sNumSeriePrecedent, texte, sizeof texte);
      } else if (compteur != l->G_sCompteurEtatPrecedentSCOT) {
        trace700("INFO = Controle de la date de mise \xE0 jour de la zone SOP");
        s = LectureCarteSCOT(usLecteur, l->G_sAdrDebZSOP, 12, l->G_sCacheZsop);
        if (s != TOR_OK)
          echec = true;
        else if (std::memcmp(l->G_sCacheZsop, l->G_sCacheZsopPrecedent, 12) != 0)
          *pusEtat = 2;
      }
    }
  }
  if (echec) {
    oublier_carte(usLecteur, *l);
    *pusEtat = CHARGEMENT_ECHEC;
    // Only the SOP read can leave a status here. A mute card or wrong control bits are cleared to
    // TOR_OK, while other errors also reach the caller.
    if (s == TOR_CARTE_MUETTE) {
      trace700("Carte muette");
      s = TOR_OK;
    } else if (s == TOR_ERR_BITS_CONTROLE) {
      trace700("ERR_BIT_SYSTEME");
      s = TOR_OK;
    }
  }
  if (*pusEtat == 2 || *pusEtat == CHARGEMENT_ECHEC) abandonner_image(usLecteur, *l, s);
  // After a power-on the counter can't be compared with the old one: if the card proved the same,
  // its counter becomes the reference; if not, the result is a failure and the card must be
  // introduced again through OnSCOT.
  if (rallumee) {
    if (*pusEtat == 0) {
      l->G_sCompteurEtatPrecedentSCOT = compteur;
    } else {
      *pusEtat = CHARGEMENT_ECHEC;
      oublier_carte(usLecteur, *l);
    }
  }
  return s;
}

uint16_t AdrFondSCOT(uint16_t usLecteur) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  return l != nullptr ? l->G_sAdrFond : 0;
}
uint16_t AdrFinZTSCOT(uint16_t usLecteur) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  return l != nullptr ? l->G_sAdrFinZT : 0;
}
// Returns 0 when the reader has no record. Only version 13 is traced as IGEA; any other value, 0
// included, is traced as SCOT.
uint16_t VersMasqueSCOT(uint16_t usLecteur) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  const uint16_t v = l != nullptr ? l->G_sVersMasque : 0;
  trace700(v == 13 ? "INFO = R\xE9" "cuperation de la verion du masque : Masque IGEA"
                   : "INFO = R\xE9" "cuperation de la verion du masque : Masque SCOT");
  return v;
}
uint16_t NumEncarSCOT(uint16_t usLecteur) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  return l != nullptr ? l->G_sNumEncarteur : 0;
}
// pucProtection may be null; otherwise it must hold the whole of G_tProtection. It is left
// untouched when the reader has no record.
uint64_t NumAppliSCOT(uint16_t usLecteur, uint8_t* pucProtection) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr) return 0;
  if (pucProtection != nullptr) std::memcpy(pucProtection, l->G_tProtection, sizeof l->G_tProtection);
  return l->G_sNumAppli;
}

// Marks the reader as holding one of these cards, then decides whether the image from an earlier
// session may be used again.
Statut OnSCOT(uint16_t usLecteur) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr || controle_num_lect(usLecteur) != TOR_OK) return TOR_NON_INIT;
  const Statut s = AddCarteTableIndice(table_indice_scot(), usLecteur, static_cast<uint16_t>(usLecteur - 1));
  l->G_sTabNumLectSCOT = usLecteur;
  // The image serves again only for the card it was loaded from, untouched since.
  if (!(l->G_sFlagCache == 1 && l->G_sEtatChargementCache == CHARGEMENT_FINI &&
        lecteur(usLecteur).G_sLastCompteurEtat == l->G_sCompteurEtatPrecedentSCOT)) {
    l->G_sEtatChargementCache = CHARGEMENT_DEBUT;
    l->G_sFlagCache = 0;
  }
  return s;
}

// Leaves the image and its references in place, so that OnSCOT can reuse them if the same card
// comes back with its counter unchanged.
Statut RazSCOT(uint16_t usLecteur) {
  LecteurSCOT* l = lecteur_scot(usLecteur);
  if (l == nullptr) return TOR_NON_TROUVE;
  l->G_sTabNumLectSCOT = 0;
  return SuppCarteTableIndice(table_indice_scot(), usLecteur);
}

Statut controle_appel_SCOT(uint16_t usLecteur) {
  const LecteurSCOT* l = lecteur_scot(usLecteur);
  return l != nullptr && l->G_sTabNumLectSCOT != 0 ? TOR_OK : TOR_NON_INIT;
}

// Checks the reader number first, so a wrong number returns its own status and not that of a
// missing card.
Statut gestion_appel_SCOT(uint16_t usLecteur) {
  if (const Statut s = controle_num_lect(usLecteur); s != TOR_OK) return s;
  return controle_appel_SCOT(usLecteur);
}

// Here n is a reader number, not a count to initialise: the tables grow to reach it, but only
// record n is reset and given its image buffer. Each reader therefore needs its own call, and
// calling again for the same one discards its image.
Statut AllouerGlobalesSCOT(uint16_t n) {
  if (n == 0) return TOR_ERR_PARAM;
  try {
    EtatSCOT& e = etat();
    if (e.lecteurs.size() < n) e.lecteurs.resize(n);
    LecteurSCOT& l = e.lecteurs[n - 1];
    l = LecteurSCOT{};
    l.G_sCacheData.assign(TAILLE_IMAGE_SCOT, 0xFF);
    l.G_sEtatChargementCache = CHARGEMENT_DEBUT;
    l.G_sCompteurEtatPrecedentSCOT = -1;
    std::memset(l.G_sCacheZsop, 0xFF, sizeof l.G_sCacheZsop);
    std::memset(l.G_sCacheZsopPrecedent, 0xFF, sizeof l.G_sCacheZsopPrecedent);
    if (e.indices.size() < n) e.indices.resize(n, 0);
    e.indices[n - 1] = 0;
  } catch (const std::bad_alloc&) {
    TraceMessage(0, TEXTE_ERREUR_ALLOCATION, PRIORITE_ERREUR);
    return TOR_ERR_MEMOIRE;
  }
  return TOR_OK;
}

// clear alone would keep the memory, hence shrink_to_fit. Afterwards lecteur_scot returns null for
// every number until readers are allocated again.
void FinSCOT() {
  etat().lecteurs.clear();
  etat().lecteurs.shrink_to_fit();
  etat().indices.clear();
  etat().indices.shrink_to_fit();
}

}  // namespace carte
