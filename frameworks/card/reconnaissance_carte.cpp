// Card recognition: the three tests, in the order first generation, second generation, CPS.
#include "reconnaissance_carte.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "api_lecteurs.h"
#include "atr_carte.h"
#include "conversions.h"
#include "cp1252.h"
#include "cps_commandes.h"
#include "etat_carte.h"
#include "ob2_commandes.h"
#include "orbile2.h"
#include "scot.h"
#include "tlv.h"
#include "trace_torval.h"
#include "utilitaires_carte.h"

using namespace thelvane::cp1252;

namespace carte {

namespace {

// Texts holding accented letters are built as Windows-1252 constants, so é goes out as the single
// byte E9; texts in plain ASCII are passed to the trace as they stand.
constexpr auto kTypeCarte = "INFO = récupération du type de carte"_w1252;
constexpr auto kCarteVierge = "ATR, erreur (bit 6 de l'octet MCH=1) : carte vierge"_w1252;
constexpr auto kTest3F98 = "ERREUR = Carte de test avec numéro d'appli 3F98"_w1252;
constexpr auto kTest3FB9 = "ERREUR = Carte de test avec numéro d'appli 0x3FB9"_w1252;
constexpr auto kSelectionMF = "INFO = Sélection du MF"_w1252;
constexpr auto kSelectionEFDir = "INFO = Sélection du fichier EF-DIR"_w1252;
constexpr auto kSelectionMF2 = "INFO = Sélection du MF (deuxième essai)"_w1252;
constexpr auto kSelectionEFDirMF = "INFO = Sélection de l'EFdir du MF"_w1252;
constexpr auto kSelectionMFIas = "INFO = Sélection du Master File (mode IAS)"_w1252;
constexpr auto kSelectionEFDir2 = "INFO = Sélection de l'EFdir à partir du MF (Deuxième tentative)"_w1252;
constexpr auto kEfDirAmo = "ERREUR = le fichier EF_DIRAmo a été selectionné à la place de l'EF_DIR"_w1252;
constexpr auto kForcage = "Forçage : %08lXH"_w1252;

// The fifth byte, 0x0C, counts the 12 name bytes after it; a name of another length needs that
// byte changed too.
constexpr uint8_t APPLET_FORCEE[] = {0x00, 0xA4, 0x04, 0x00, 0x0C, 0xA0, 0x00, 0x00, 0x02,
                                     0x43, 0x4F, 0x52, 0x42, 0x49, 0x4C, 0x45, 0x32};

void info(uint16_t n, const char* texte) { TraceMessage(n, texte, PRIORITE_INFO); }

// Gives the status back unchanged, so that a test can trace its end and return in one statement.
Statut fin(uint16_t n, const char* nom, Statut s) {
  TraceMessageFin(n, nom, PRIORITE_DEBUG, s);
  return s;
}

// Byte 0 is left alone: the model belongs to the caller, and infoM9 relies on the one already set
// when it accepts the card. h must have five readable bytes.
void etat_depuis_historiques(const uint8_t* h, uint8_t* etat) {
  etat[1] = h[2];
  etat[2] = h[4];
  etat[3] = h[1];
}

// A 5-byte command that brings data back, its status word checked by the first-generation chip
// module; the data in r (without the status word), their count in *lg.
Statut sortant_scot(uint16_t n, const uint8_t* commande, uint8_t* r, uint16_t* lg) {
  // Starts at the size of the buffers both callers pass, so r must hold 300 bytes; afterwards it
  // counts the data and the two status bytes.
  uint16_t recu = 300;
  Statut s = L_Sortant(n, commande, r, &recu);
  if (s != TOR_OK) return s;
  // Without a full status word, r + recu - 2 would point before the buffer.
  if (recu < 2) return TOR_ERR_LONGUEUR_REPONSE;
  if ((s = MotEtatSCOT(n, r + recu - 2)) != TOR_OK) return s;
  *lg = static_cast<uint16_t>(recu - 2);
  return TOR_OK;
}

// The fabrication zone of the chip: its words must have both control bits at 0.
Statut zone_fabrication(uint16_t n, LecteurSCOT& c) {
  info(n, "INFO = Lecture de la zone de Fabrication");
  // The zone starts 0x50 below the base address, which testCarteOrbile1 must have set just before.
  // A base of 0500 gives 04B0, hence the command BC B0 04 B0 2C, where 2C asks for 44 bytes.
  const uint16_t adresse = static_cast<uint16_t>(c.G_sAdrFond - 0x50);
  const uint8_t commande[] = {0xBC, 0xB0, static_cast<uint8_t>(adresse >> 8), static_cast<uint8_t>(adresse), 0x2C};
  uint8_t r[300] = {};
  uint16_t lg = 0;
  if (const Statut s = sortant_scot(n, commande, r, &lg); s != TOR_OK) return s;
  if (lg < 44) return TOR_ERR_LONGUEUR_REPONSE;
  // A first byte above 63 has bit 6 or bit 7 set, as 3F does when it becomes 7F. The check comes
  // before the first store, so a refused zone leaves the reader's fields as they were.
  if (r[0] > 63 || r[4] > 63 || r[24] > 63 || r[32] > 63 || r[36] > 63) return TOR_ERR_BITS_CONTROLE;
  c.G_sAdrFinZT = static_cast<uint16_t>(r[1] << 8 | r[2]);
  c.G_sAdrDebZT = static_cast<uint16_t>(r[5] << 8 | r[6]);
  c.G_sNumAppli = static_cast<uint64_t>(r[24] * 256 + r[25]);
  // Entries 2 and 5 are two-bit values from 0 to 3; the other four are single bits.
  c.G_tProtection[0] = static_cast<uint8_t>(r[27] >> 7 & 1);
  c.G_tProtection[1] = static_cast<uint8_t>(r[26] & 1);
  c.G_tProtection[2] = static_cast<uint8_t>(r[27] >> 5 & 3);
  c.G_tProtection[3] = static_cast<uint8_t>(r[26] >> 3 & 1);
  c.G_tProtection[4] = static_cast<uint8_t>(r[26] >> 4 & 1);
  c.G_tProtection[5] = static_cast<uint8_t>(r[26] >> 1 & 3);
  // The number is the top 11 bits of bytes 34 and 35, its low part sharing byte 35 with five other
  // bits: 00 20 gives 1.
  c.G_sNumEncarteur = static_cast<uint16_t>(((r[34] << 8 | r[35]) >> 5) & 0x7FF);
  uint8_t* s = c.G_sNumSerieHexa;
  // The serial number is the four bytes from 36 on, shifted right by five bits across byte
  // borders; the low five bits of byte 39 drop out. 01 23 45 67 gives 00 09 1A 2B.
  s[0] = static_cast<uint8_t>(r[36] >> 5);
  s[1] = static_cast<uint8_t>(r[36] << 3 | r[37] >> 5);
  s[2] = static_cast<uint8_t>(r[37] << 3 | r[38] >> 5);
  s[3] = static_cast<uint8_t>(r[38] << 3 | r[39] >> 5);
  // For applications other than 3FB9, the low four bits of the application number go into the
  // serial number, just above its low 23 bits. With 3F85, bit 0 turns 09 into 89 and bits 1 to 3
  // make the first byte 02, so 00 09 1A 2B becomes 02 89 1A 2B.
  if (c.G_sNumAppli != 0x3FB9) {
    s[1] = static_cast<uint8_t>((s[1] & 0x7F) | (r[25] & 1) << 7);
    s[0] = static_cast<uint8_t>(((r[25] >> 1) & 7) | ((r[36] >> 1) & 0x18));
  }
  return TOR_OK;
}

// Both ranges include their ends: 3F8F and 3F92 pass, while 3F90, 3F91 and 3F98 are refused.
bool appli_acceptee(uint64_t a) { return (a >= 0x3F80 && a <= 0x3F8F) || (a >= 0x3F92 && a <= 0x3F97); }

// Status of a command of the second-generation set from its last two response bytes.
Statut entrant_v2(uint16_t n, const uint8_t* commande, uint16_t lg_commande) {
  uint8_t r[300] = {};
  uint16_t lg = sizeof r;
  if (const Statut s = L_Entrant(n, commande, lg_commande, r, &lg); s != TOR_OK) return s;
  if (lg < 2) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatOB2(n, r + lg - 2);
}

// A CPS command through L_Entrant checked with the CPS status rule.
Statut entrant_cps(uint16_t n, const uint8_t* commande, uint16_t lg_commande, uint8_t* attente) {
  uint8_t r[8] = {};
  uint16_t lg = sizeof r;
  if (const Statut s = L_Entrant(n, commande, lg_commande, r, &lg); s != TOR_OK) return s;
  if (lg < 2) return TOR_ERR_LONGUEUR_REPONSE;
  return MotEtatCCPS(n, r + lg - 2, attente);
}

// Selecting 3F00 first makes the result independent of the directory the card was left in. The
// second select overwrites the length the first one put in attente, so the caller gets the
// directory's.
Statut selection_cps_par_mf(uint16_t n, uint8_t* attente) {
  info(n, kSelectionMFIas.c_str());
  const uint8_t mf[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x3F, 0x00};
  if (const Statut s = entrant_cps(n, mf, sizeof mf, attente); s != TOR_OK) return s;
  info(n, kSelectionEFDir2.c_str());
  const uint8_t dir[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
  return entrant_cps(n, dir, sizeof dir, attente);
}

// The CPS directory read after its selection: GET RESPONSE of the header, whose bytes 2-3 give
// its size, then the file.
Statut lire_efdir_cps(uint16_t n, uint8_t attente, uint8_t* tampon) {
  // Sized for the largest answer, since a waiting length of 0 asks for 256 bytes.
  uint8_t entete[256] = {};
  if (const Statut s = verification_reponse(n, entete, attente); s != TOR_OK) return s;
  // The size is taken from bytes 2 and 3, so a header under four bytes cannot give it; 0 stands
  // for 256 and passes.
  if ((attente == 0 ? 256 : attente) < 4) return TOR_ERR_LONGUEUR_REPONSE;
  return LectureEFDirCps(n, static_cast<uint16_t>(entete[2] << 8 | entete[3]), tampon);
}

// Element 4F inside 79: 0 with its 8 bytes, else 0xA0.
Statut element_aid(const uint8_t* tampon, const uint8_t** valeur) {
  const uint8_t chemin[] = {0x79, 0x4F, 0x00};
  uint16_t lg = 0;
  // Exactly 8 bytes are required because Test_CPS reads the value up to index 7 without checking
  // its length.
  if (UC_LectureASN(tampon, TAILLE_LECTURE_EFDIR, chemin, valeur, &lg, 1) != TOR_OK || lg != 8) return TOR_ERR_BER;
  return TOR_OK;
}

// Whether the directory's content names the application. The content is walked from its start and
// ends at a zero byte; each identifier element (tag 4F, its length, its value) is compared whole
// and stepped over, since the identifiers themselves hold zero bytes.
bool contient_aid(const uint8_t* contenu, std::size_t taille, const uint8_t* aid, std::size_t lg_aid) {
  std::size_t i = 0;
  while (i < taille && contenu[i] != 0) {
    // Bytes outside an identifier are passed one at a time, which also goes through the enclosing
    // tag and its length. In 61 0F 4F 0B D2 50 ..., the walk passes 61 and 0F, then finds 4F with
    // 11 bytes of value.
    if (contenu[i] != 0x4F || i + 1 >= taille) {
      ++i;
      continue;
    }
    const std::size_t lg = contenu[i + 1];
    // An element announcing more bytes than remain ends the search before the comparison can read
    // beyond the content.
    if (i + 2 + lg > taille) return false;
    if (lg == lg_aid && std::memcmp(contenu + i + 2, aid, lg_aid) == 0) return true;
    i += 2 + lg;
  }
  return false;
}

// LectureFCP gives up at a tag missing from this list, unless it is the one asked for; a card
// using a further element needs its tag added here.
bool element_fcp_connu(uint8_t tag) {
  switch (tag) {
    case 0x80: case 0x82: case 0x83: case 0x84: case 0x85: case 0x88: case 0x8A: case 0x8C: case 0xA5:
      return true;
    default:
      return false;
  }
}

}  // namespace

uint16_t LectureFCP(const uint8_t* fcp, uint16_t lg_fcp, uint8_t tag, uint8_t* valeur) {
  if (fcp == nullptr || valeur == nullptr || lg_fcp < 2 || fcp[0] != 0x62 || fcp[1] == 0) return 0;
  // The template's length byte leaves out its own tag and length, hence the 2; the bytes actually
  // given cap it if it announces more. In 62 08 80 02 01 2C 83 02 2F 00 the end is 10, and a
  // search for 83 steps from 2 to 6 and returns 2F 00.
  const std::size_t bout = std::min<std::size_t>(fcp[1] + 2u, lg_fcp);
  // Each element is its tag, its length byte and its value; a card that answers an element we do
  // not know, or one that runs past the template, gives no value.
  std::size_t i = 2;
  while (i + 1 < bout) {
    const uint8_t t = fcp[i];
    const std::size_t lg = fcp[i + 1];
    if (t != tag && !element_fcp_connu(t)) return 0;
    // Checked before the copy, so the source stays inside the template; a one-byte length also
    // bounds what valeur receives to 255.
    if (i + 2 + lg > bout) return 0;
    if (t == tag) {
      std::memcpy(valeur, fcp + i + 2, lg);
      return static_cast<uint16_t>(lg);
    }
    i += 2 + lg;
  }
  return 0;
}

Statut SelectFichierEFDir(uint16_t n, uint16_t* pusTaille) {
  *pusTaille = 0;
  LecteurOB2* l = lecteur_ob2(n);
  if (l == nullptr) return TOR_NON_INIT;
  uint8_t fcp[TAILLE_REPONSE_OB2] = {};
  const uint8_t mf[] = {0x3F, 0x00};
  const uint8_t dir[] = {0x2F, 0x00};
  if (l->fichier_selectionne[0] != 0 || l->application_selectionnee[0] != 0) {
    // A selection left by an earlier command: back to the master file by its application
    // identifier, and nothing remembered, so that the directory is selected anew.
    info(n, kSelectionMF.c_str());
    const LecteurV2* v2 = lecteur_v2(n);
    // The status is not used: the directory selection below decides, and it has its own second
    // attempt through 3F00.
    if (v2 != nullptr && v2->LG_AID_MF != 0) SelectOB2(n, 0x04, 0x0C, v2->LG_AID_MF, v2->AID_MF, nullptr);
    std::memset(l->fichier_selectionne, 0, sizeof l->fichier_selectionne);
    std::memset(l->application_selectionnee, 0, sizeof l->application_selectionnee);
  }
  info(n, kSelectionEFDir.c_str());
  Statut s = SelectOB2(n, 0x02, 0x04, 2, dir, fcp);
  if (s != TOR_OK) {
    // The general card error gets its own status for 6A 81. That status word and 6E 00 end the
    // selection at once; other failures get a second try from the master file.
    if (s == TOR_ERR_CARTE && lecteur(n).G_sMe1Me2 == 0x6A81) s = TOR_REPERTOIRE_6A81;
    if (s == TOR_REPERTOIRE_6A81 || lecteur(n).G_sMe1Me2 == 0x6E00) return s;
    info(n, kSelectionMF2.c_str());
    if ((s = SelectOB2(n, 0x00, 0x0C, 2, mf, nullptr)) != TOR_OK) return s;
    // LectureFCP is given the whole buffer rather than a received length, so remains of the first
    // answer must not be left for it to read.
    std::memset(fcp, 0, sizeof fcp);
    if ((s = SelectOB2(n, 0x02, 0x04, 2, dir, fcp)) != TOR_OK) return s;
  }
  uint8_t taille[256] = {};
  // A size needs two bytes, high byte first: 01 2C gives 300. On every failure the caller's size
  // stays 0.
  if (LectureFCP(fcp, sizeof fcp, 0x80, taille) < 2) return TOR_ERR_REPERTOIRE;
  *pusTaille = static_cast<uint16_t>(taille[0] << 8 | taille[1]);
  return TOR_OK;
}

Statut infoM9(uint16_t n, const uint8_t* h, uint8_t* etat) {
  etat_depuis_historiques(h, etat);
  // Tested before the blank-card bit, because 6A has bit 6 set and would otherwise be accepted as
  // a normal card.
  if (h[2] == 0x6A && h[4] == 0x81) {
    etat[0] = MODELE_AUCUN;
    return TOR_CARTE_6A81;
  }
  // 69 has bit 6 set and passes; 20 does not and is reported blank, which also erases the model
  // found earlier.
  if ((h[2] & 0x40) == 0) {
    TraceMessage(n, kCarteVierge.c_str(), PRIORITE_ERREUR);
    etat[0] = MODELE_AUCUN;
    return TOR_CARTE_VIERGE;
  }
  return TOR_OK;
}

Statut infoV2(const uint8_t* h, uint8_t* etat) {
  etat_depuis_historiques(h, etat);
  return h[2] == 0x6A && h[4] == 0x81 ? TOR_CARTE_6A81 : TOR_OK;
}

Statut verification_reponse(uint16_t n, uint8_t* pucReponse, uint8_t ucLongueur) {
  const uint8_t commande[] = {0xA0, 0xC0, 0x00, 0x00, ucLongueur};
  uint8_t r[300] = {};
  uint16_t lg = sizeof r;
  if (const Statut s = L_Sortant(n, commande, r, &lg); s != TOR_OK) return s;
  // The upper limit is 256 data bytes and the status word.
  if (lg < 2 || lg > 258) return TOR_ERR_LONGUEUR_REPONSE;
  uint8_t suite = 0;
  if (const Statut s = MotEtatCCPS(n, r + lg - 2, &suite); s != TOR_OK) return s;
  const uint16_t voulu = ucLongueur == 0 ? 256 : ucLongueur;
  // A longer answer is accepted and its surplus dropped; exactly the number of bytes asked for is
  // copied, so pucReponse needs 256 when ucLongueur is 0.
  if (lg - 2 < voulu) return TOR_ERR_LONGUEUR_REPONSE;
  std::memcpy(pucReponse, r, voulu);
  return TOR_OK;
}

Statut SelectCPS_EFDIR(uint16_t n, uint8_t* pucAttente) {
  const uint8_t dir[] = {0xA0, 0xA4, 0x00, 0x00, 0x02, 0x2F, 0x00};
  return entrant_cps(n, dir, sizeof dir, pucAttente);
}

Statut LectureEFDirCps(uint16_t n, uint16_t usTaille, uint8_t* tampon) {
  const uint16_t taille = usTaille == 0 ? 256 : usTaille;
  // The directory is read into a buffer of 512 bytes and no further.
  if (taille > TAILLE_LECTURE_EFDIR) return TOR_ERR_BER;
  info(n, "INFO = Lecture du fichier EF-DIR");
  std::memset(tampon, 0, TAILLE_LECTURE_EFDIR);
  uint8_t r[300] = {};
  uint16_t decalage = 0;
  while (decalage < taille) {
    const uint16_t reste = static_cast<uint16_t>(taille - decalage);
    // Capped at 255 so that the length byte cannot wrap to 0. A directory of 300 bytes is read as
    // 255 at offset 0, then 45 at offset 255.
    const uint8_t morceau = reste >= 256 ? 255 : static_cast<uint8_t>(reste);
    const uint8_t lecture[] = {0xA0, 0xB0, static_cast<uint8_t>(decalage >> 8), static_cast<uint8_t>(decalage),
                               morceau};
    uint16_t lg = sizeof r;
    if (const Statut s = L_Sortant(n, lecture, r, &lg); s != TOR_OK) return s;
    if (lg < 2) return TOR_ERR_LONGUEUR_REPONSE;
    uint8_t suite = 0;
    if (const Statut s = MotEtatCCPS(n, r + lg - 2, &suite); s != TOR_OK) return s;
    const uint16_t donnees = static_cast<uint16_t>(lg - 2);
    // An empty answer would keep the loop from advancing, and an oversized one would write past
    // the buffer. Either ends the reading with TOR_OK, the unread part staying at zero.
    if (donnees == 0 || decalage + donnees > TAILLE_LECTURE_EFDIR) break;
    std::memcpy(tampon + decalage, r, donnees);
    decalage = static_cast<uint16_t>(decalage + donnees);
  }
  return TOR_OK;
}

Statut PatchChangeApplet(uint16_t n) {
  const Statut s = entrant_v2(n, APPLET_FORCEE, sizeof APPLET_FORCEE);
  tracer(CATEGORIE_TORVAL, PRIORITE_INFO, kForcage.c_str(), static_cast<unsigned long>(s));
  tracer(CATEGORIE_TORVAL, PRIORITE_INFO, "Patch selection : %08lXH", static_cast<unsigned long>(s));
  return s;
}

Statut testCarteOrbile1(uint16_t n, const uint8_t* h, uint8_t* etat) {
  // TOR_OK with the model still at 255 means "not this kind of card" and lets the next test run. A
  // second historical byte of 09 followed by 69 continues here; 4B in place of 09 leaves at once.
  if (h[1] != 0x09 || (h[2] & 0x80) != 0) return TOR_OK;
  LecteurSCOT* c = lecteur_scot(n);
  if (c == nullptr) return TOR_NON_INIT;
  info(n, kTypeCarte.c_str());
  const uint8_t type[] = {0xBC, 0xC0, 0x00, 0x00, 0x08};
  uint8_t r[300] = {};
  uint16_t lg = 0;
  Statut s = sortant_scot(n, type, r, &lg);
  // Bytes 2, 3 and 6 of the answer are used, so seven are needed.
  if (s == TOR_OK && lg < 7) s = TOR_ERR_LONGUEUR_REPONSE;
  if (s == TOR_OK) {
    const uint16_t w = static_cast<uint16_t>(r[2] << 8 | r[3]);
    // The base lies 8 below the type word, 1900 giving 18F8; it must be stored before
    // zone_fabrication computes its address from it.
    if (w != 0) c->G_sAdrFond = static_cast<uint16_t>(w - 8);
    uint8_t modele = 0;
    const char* nom = nullptr;
    // Word 2120 is shared by several chips and is told apart by the first historical byte: A3
    // gives 5, A4 gives 6, another value falls through to 3.
    if (w == 0x1900) modele = 1, nom = "SCOT_300";
    else if (w == 0x2188) modele = 2, nom = "SCOT_400";
    else if (w == 0x20A0) modele = 4, nom = "IGEA_340";
    else if (w == 0x2120 && h[0] == 0xA3) modele = 5, nom = "IGEA_440";
    else if (w == 0x2120 && h[0] == 0xA4) modele = 6, nom = "IGEA_440B";
    else if (w != 0 && w != 8) modele = 3, nom = "SCOT_XXX";
    if (modele != 0) {
      etat[0] = modele;
      char ligne[64];
      std::snprintf(ligne, sizeof ligne, "INFO = Type de carte : %s", nom);
      info(n, ligne);
    }
    c->G_sVersMasque = r[6];
    s = zone_fabrication(n, *c);
  }
  // Whatever failed above, the caller gets the one status TOR_ERR_NUMSERIE. The base and mask
  // version return to unknown so that those of a refused card are not kept.
  if (s != TOR_OK) {
    TraceMessage(n, "Erreur lors de la lecture de la zone de fabrication", PRIORITE_ERREUR);
    c->G_sAdrFond = c->G_sVersMasque = INCONNU_16;
    etat[0] = MODELE_AUCUN;
    return fin(n, "Test V1", TOR_ERR_NUMSERIE);
  }
  if (!appli_acceptee(c->G_sNumAppli)) {
    c->G_sAdrFond = c->G_sVersMasque = INCONNU_16;
    etat[0] = MODELE_AUCUN;
    if (c->G_sNumAppli == 0x3F98) TraceMessage(n, kTest3F98.c_str(), PRIORITE_ERREUR);
    if (c->G_sNumAppli == 0x3FB9) TraceMessage(n, kTest3FB9.c_str(), PRIORITE_ERREUR);
    return fin(n, "Test V1", TOR_CARTE_NON_RECONNUE);
  }
  // Comes last because it can still withdraw the model set above, for a blank card or one
  // answering 6A 81.
  return fin(n, "Test V1", infoM9(n, h, etat));
}

Statut TestCarteORBILE2(uint16_t n, const uint8_t* h, uint8_t* etat) {
  // Looks at the reader's latest status word when called, so each exit judges the command just
  // sent.
  const auto a_6a81 = [&] { return lecteur(n).G_sMe1Me2 == 0x6A81; };
  uint16_t taille = 0;
  Statut s = SelectFichierEFDir(n, &taille);
  if (s != TOR_OK) return fin(n, "Test V2", a_6a81() ? TOR_SANS_APPLICATION_6A81 : s);
  info(n, "INFO = Lecture du fichier EF-DIR");
  const uint8_t lecture[] = {0x00, 0xB0, 0x00, 0x00, static_cast<uint8_t>(taille)};
  uint8_t contenu[TAILLE_LECTURE_EFDIR + 1] = {};
  uint16_t lg = TAILLE_LECTURE_EFDIR;
  s = L_Sortant(n, lecture, contenu, &lg);
  // The command carries only the low byte of the size, where 0 asks for 256. A size of 0x11 must
  // bring exactly 19 bytes: 17 of content and the status word.
  const uint16_t attendu = static_cast<uint16_t>((taille & 0xFF) == 0 ? 256 : (taille & 0xFF));
  if (s == TOR_OK && lg != attendu + 2) s = TOR_ERR_GESTIONNAIRE;
  if (s == TOR_OK) s = MotEtatOB2(n, contenu + lg - 2);
  if (s != TOR_OK) return fin(n, "Test V2", a_6a81() ? TOR_SANS_APPLICATION_6A81 : s);
  std::memset(contenu + attendu, 0, sizeof contenu - attendu);  // the status word is no content
  EtatLecteur& l = lecteur(n);
  const bool orbile2 = contient_aid(contenu, attendu, AID_CARTE_ORBILE_2, sizeof AID_CARTE_ORBILE_2);
  const bool associe = contient_aid(contenu, attendu, AID_CARTE_ASSOCIE, sizeof AID_CARTE_ASSOCIE);
  if (orbile2) {
    std::memcpy(l.G_sAIDCarte, AID_CARTE_ORBILE_2, sizeof AID_CARTE_ORBILE_2);
    l.G_sLgAIDCarte = sizeof AID_CARTE_ORBILE_2;
  }
  // Comes second, so this identifier wins when the directory names both. The shorter one
  // overwrites only the start of the field, so G_sLgAIDCarte must be used to read it.
  if (associe) {
    std::memcpy(l.G_sAIDCarte, AID_CARTE_ASSOCIE, sizeof AID_CARTE_ASSOCIE);
    l.G_sLgAIDCarte = sizeof AID_CARTE_ASSOCIE;
  }
  // A directory without either application is no error: the state is untouched, and the caller
  // sees from byte 0 that nothing was recognised.
  if (!orbile2 && !associe) return fin(n, "Test V2", a_6a81() ? TOR_SANS_APPLICATION_6A81 : TOR_OK);
  s = infoV2(h, etat);
  if (s == TOR_OK) etat[0] = MODELE_ORBILE2;
  return fin(n, "Test V2", s);
}

Statut Test_CPS(uint16_t n, const uint8_t* h, uint8_t* etat) {
  LecteurCCPS* c = lecteur_ccps(n);
  if (c == nullptr) return TOR_NON_INIT;
  info(n, "INFO = TEST CARTE CPS");
  info(n, kSelectionEFDirMF.c_str());
  uint8_t attente = 0;
  Statut s = SelectCPS_EFDIR(n, &attente);
  // The directory is first sought where the card stands; only a failure there brings the selection
  // through the master file.
  if (s != TOR_OK && (s = selection_cps_par_mf(n, &attente)) != TOR_OK) return fin(n, "Test CPS", s);
  uint8_t tampon[TAILLE_LECTURE_EFDIR] = {};
  // The second pass takes place only when the first one read the health-insurance directory.
  for (int passe = 0; passe < 2; ++passe) {
    if ((s = lire_efdir_cps(n, attente, tampon)) != TOR_OK) return fin(n, "Test CPS", s);
    const uint8_t* v = nullptr;
    if ((s = element_aid(tampon, &v)) == TOR_OK) {
      // Five bytes become ten digits and the last two become four; byte 5 is compared nowhere. The
      // issuer must match whole, the second text by its first three digits: 0001 passes, 0010 does
      // not. Both texts stay stored even when the card is refused.
      UC_HexaToString(v, 5, c->G_ucAlloc_IIN, sizeof c->G_ucAlloc_IIN);
      UC_HexaToString(v + 6, 2, c->G_ucAlloc_PIX, sizeof c->G_ucAlloc_PIX);
      s = std::strcmp(c->G_ucAlloc_IIN, "8025000001") == 0 && std::strncmp(c->G_ucAlloc_PIX, "000", 3) == 0
              ? TOR_OK
              : TOR_CARTE_NON_RECONNUE;
    }
    if (s == TOR_OK) {
      etat[0] = MODELE_CPS;
      etat[1] = h[9];
      etat[2] = h[11];
      etat[3] = h[10];
      return fin(n, "Test CPS", TOR_OK);
    }
    if (passe == 1) return fin(n, "Test CPS", s);
    // The health-insurance directory read in place of the card's own: once more from the master file.
    const uint8_t amo[] = {0xA0, 0x00, 0x00, 0x00, 0x22};
    if ((s = element_aid(tampon, &v)) != TOR_OK) return fin(n, "Test CPS", s);
    // The same "000" rule written on bytes. A card of any other issuer leaves with TOR_OK and the
    // model still at 255, so the status alone does not mean a CPS card was found.
    if (std::memcmp(v, amo, 5) != 0 || v[6] != 0x00 || v[7] > 0x0F) return fin(n, "Test CPS", TOR_OK);
    TraceMessage(n, kEfDirAmo.c_str(), PRIORITE_ERREUR);
    if ((s = selection_cps_par_mf(n, &attente)) != TOR_OK) return fin(n, "Test CPS", s);
  }
  return fin(n, "Test CPS", s);
}

Statut reconnaissanceCarte(uint16_t n, const uint8_t* pucAtr, uint16_t* pusLgAtr, uint8_t* pucEtat) {
  TraceMessageDebut(n, "Reconnaissance", PRIORITE_DEBUG);
  uint8_t etat[4] = {MODELE_AUCUN, 0, 0, 0};
  const uint8_t* h = nullptr;
  uint16_t nombre = 0;
  UC_AnalyseAtr(pucAtr, pusLgAtr, &h, &nombre);
  // The historical bytes read by the tests go up to the twelfth; an ATR with fewer reads zeros.
  uint8_t historiques[16] = {};
  // Copying into a zeroed array lets the tests index up to byte 11 without knowing how many the
  // card sent.
  std::memcpy(historiques, h, std::min<uint16_t>(nombre, sizeof historiques));
  Statut s = testCarteOrbile1(n, historiques, etat);
  // Kept apart from s, which the second-generation test overwrites: a failure there must still let
  // the CPS test run, whereas a first-generation refusal stops everything.
  const bool v1_passe = s == TOR_OK;
  if (s == TOR_OK && etat[0] == MODELE_AUCUN) s = TestCarteORBILE2(n, historiques, etat);
  if (v1_passe && etat[0] == MODELE_AUCUN) {
    // The ATR decides what is left to try: the CPS test, or a second-generation card whose
    // application did not show at the first attempt.
    if (testATRIfV2(pucAtr) == 0) {
      s = Test_CPS(n, historiques, etat);
    } else {
      info(n, "INFO = ATR CARTE ORBILE 2");
      info(n, "INFO = Forcage applet Orbile");
      // Its status is only traced; the test that follows shows whether the application has
      // appeared.
      PatchChangeApplet(n);
      s = TestCarteORBILE2(n, historiques, etat);
      // The reset is the last resort, made only if forcing the applet changed nothing; the test
      // after it gives the final status.
      if (etat[0] == MODELE_AUCUN) {
        const Statut reset = L_Reset(n, 1);
        tracer(CATEGORIE_TORVAL, PRIORITE_INFO, "Reset Carte : %08lXH", static_cast<unsigned long>(reset));
        s = TestCarteORBILE2(n, historiques, etat);
      }
    }
  }
  // The state is written on failures too, with 255 in byte 0. Since s can be TOR_OK with that
  // model, callers must look at byte 0 as well.
  std::memcpy(pucEtat, etat, 4);
  lecteur(n).G_sModeleCarte = etat[0];
  return fin(n, "Reconnaissance", s);
}

}  // namespace carte
