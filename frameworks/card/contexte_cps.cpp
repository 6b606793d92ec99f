/*
 * Turns a CPS card read into a fixed-layout text record and keeps a reader's shared context in
 * step with its card. The two jobs are separate: the export works from the read it is given, while
 * the context update packs its issuer numbers from g_info_carte, which memoriseCPSInfoCarte must
 * have filled beforehand or they come out as zeros. The update reads the session's context, keeps
 * it or takes the default, refreshes it from the reader's state and ATR, then writes it back
 * whole. A failure before that write returns early, without writing.
 */
#include "contexte_cps.h"

#include <algorithm>
#include <cstring>

#include "api_cartes.h"
#include "api_lecteurs.h"
#include "etat_carte.h"
#include "gestion_cartes.h"

namespace carte {

namespace {

// Appends to a buffer it does not own, which must hold TAILLE_TEXTE_CPS characters. Characters
// beyond that size are dropped silently and no terminating zero is added, so taille() is what
// gives the length. The largest record, 95 + 127 * 117 = 14954 characters, stays well below the
// limit.
class Texte {
 public:
  explicit Texte(char* t) : t_(t) {}
  void car(uint8_t c) {
    if (n_ < TAILLE_TEXTE_CPS) t_[n_++] = static_cast<char>(c);
  }
  // A zero byte becomes the default character, so the field keeps its width and the ones after it
  // their positions.
  void car_ou(uint8_t c, char defaut) { car(c == 0 ? static_cast<uint8_t>(defaut) : c); }
  void octets(const uint8_t* p, std::size_t lg) {
    for (std::size_t i = 0; i < lg; ++i) car(p[i]);
  }
  void texte(const char* s) {
    while (*s != '\0') car(static_cast<uint8_t>(*s++));
  }
  // The text up to its terminating zero, never past the width, then spaces up to the width.
  void champ(const uint8_t* p, std::size_t largeur) {
    std::size_t i = 0;
    for (; i < largeur && p[i] != 0; ++i) car(p[i]);
    for (; i < largeur; ++i) car(' ');
  }
  void blancs(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) car(' ');
  }
  std::size_t taille() const { return n_; }

 private:
  char* t_;
  std::size_t n_ = 0;
};

// The character's place depends on the type digit in ident[6]: type '2' takes ident[18], type '5'
// ident[21]. An unlisted type gives '0'.
uint8_t caractere_controle(const uint8_t* ident) {
  const uint8_t* numero = ident + 8;
  switch (ident[6]) {
    case '0': case '1': case '3': case '4': return numero[8];
    case '2': return numero[10];
    case '5': return numero[13];
    default: return '0';
  }
}

// "04" gives 4; anything but two digits gives -1, which matches no nature.
int decimal2(const uint8_t* p) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return -1;
  return (p[0] - '0') * 10 + (p[1] - '0');
}

uint8_t chiffre_bcd(uint8_t c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  return c == '?' ? 9 : 0;
}

// Two characters go into each byte, the first in the high half: "12?4" gives 0x12 0x94, as '?'
// counts as 9 and other non-digits as 0. The count must be even, because characters are read in
// pairs.
void packer(const uint8_t* texte, std::size_t chiffres, uint8_t* sortie) {
  for (std::size_t i = 0; i < chiffres; i += 2)
    sortie[i / 2] = static_cast<uint8_t>(chiffre_bcd(texte[i]) << 4 | chiffre_bcd(texte[i + 1]));
}

// One copy for all readers: each card remembered replaces the previous one.
uint8_t g_info_carte[183];

}  // namespace

void ExportOILireCPS(char cNature, LectureCPSMGC* l, uint64_t* pulTaille) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[ExportOILireCPS ]");
  Texte t(l->pTexte);
  const uint8_t* ident = l->identPS;
  t.car(static_cast<uint8_t>(cNature));
  t.octets(l->infoGen + 15, 4);
  t.octets(ident, 2);
  t.car(ident[6]);
  t.champ(ident + 8, 30);
  t.car(caractere_controle(ident));
  t.octets(ident + 76, 2);
  t.champ(ident + 48, 27);
  t.champ(ident + 135, 27);

  // The smallest of the four limits applies: 3 practice situations, 2 billing situations and 5
  // couples export at most 2 groups.
  const std::size_t max = std::min<std::size_t>({l->usNbSitExe, l->usNbSitFact, COUPLES_TEXTE_MAX, l->usNbCouples});
  for (std::size_t i = 0; i < max && l->pCouples != nullptr; ++i) {
    const uint8_t* c = l->pCouples + i * TAILLE_COUPLE;
    // A couple names its situations by index: one outside the tables ends the export.
    if (c[0] == 0 || c[1] >= l->usNbSitExe || c[2] >= l->usNbSitFact) break;
    const uint8_t* e = l->pSitExe + c[1] * TAILLE_SIT_EXE;
    const uint8_t* f = l->pSitFact + c[2] * TAILLE_SIT_FACT;
    const bool nature_4 = decimal2(e + 4) == 4;
    t.car(c[0]);
    t.octets(e + 4, 2);
    t.car('0');
    t.octets(e + 7, 2);
    if (e[10] == 0) t.texte("000");
    else t.octets(e + 10, 3);
    t.car_ou(e[17], '0');
    t.champ(e + 19, 14);
    // The character comes from inside the 14-character field just written: its ninth position for
    // types '0' to '2', its fourteenth for '3'.
    if (e[17] == '0' || e[17] == '1' || e[17] == '2') t.car(e[27]);
    else if (e[17] == '3') t.car(e[32]);
    else t.car('0');
    t.champ(e + 73, 40);
    const uint8_t* id = c + 3;
    // An empty identifier still fills its nine positions, eight here and one just after, with
    // spaces.
    if (id[0] == 0) {
      t.blancs(8);
    } else {
      t.champ(id, 8);
    }
    t.car_ou(id[0] == 0 ? 0 : id[8], ' ');
    // Both branches write 30 characters, which keeps each group at 117.
    if (nature_4) {
      if (e[45] == 0) t.blancs(8);
      else t.octets(e + 45, 8);
      t.blancs(22);
    } else {
      t.blancs(30);
    }
    t.car(nature_4 ? e[53] : '0');
    t.car(f[19]);
    t.octets(f + 16, 2);
    t.octets(f + 21, 2);
    t.car('0');
    t.car(f[24]);
    t.car_ou(f[27], '0');
    t.car_ou(f[30], '0');
    t.car_ou(f[33], '0');
    t.car(f[35]);
    t.car(f[37]);
  }
  *pulTaille = t.taille();
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[ExportOILireCPS] %d caracteres", static_cast<int>(t.taille()));
}

mgc_stContexteCPS mgc_stCtxDefaut() {
  mgc_stContexteCPS c;
  // The whole structure is later written to the session, so the areas not filled here must be zero
  // too.
  std::memset(&c, 0, sizeof c);
  std::memcpy(c.pcDenomination, "APICPS", 6);
  c.usLg = TAILLE_CONTEXTE_CPS;
  c.usNumLAD = 1;
  c.usEtatCarte = 0xAF30;
  return c;
}

void memoriseCPSInfoCarte(const uint8_t* pucInfoCarte) { std::memcpy(g_info_carte, pucInfoCarte, sizeof g_info_carte); }

// Points to the live buffer, whose content changes with the next card remembered.
const uint8_t* LocalInfoCarte() { return g_info_carte; }

bool choisirContexteCPS(const uint8_t* pucLu, uint16_t usLu, uint16_t usResultat, mgc_stContexteCPS* pContexte) {
  if (usResultat != 0 && usResultat != 0x20 && usResultat != 0x8020) return false;
  // The mask removes the top bit, so 0x8020 is treated like 0x20: the default is taken even if
  // enough bytes were read.
  if (usLu < TAILLE_CONTEXTE_CPS || (usResultat & 0x7FFF) == 0x20) *pContexte = mgc_stCtxDefaut();
  else std::memcpy(pContexte, pucLu, TAILLE_CONTEXTE_CPS);
  return true;
}

void majContexteCPS(mgc_stContexteCPS* c, uint16_t usEtatCarte, uint8_t ucDrapeaux, uint8_t ucCompteur,
                    const uint8_t* pucAtr, uint16_t usLgAtr) {
  // The low byte alone is replaced: 0x1234 with a counter of 0x07 becomes 0x1207.
  c->usCpt = static_cast<uint16_t>((c->usCpt & 0xFF00) | ucCompteur);
  // The two state bits are added to the caller's word: 0xAF30 with both set gives 0xAF33.
  c->usEtatCarte = static_cast<uint16_t>(usEtatCarte | (ucDrapeaux & 0x03));
  if ((ucDrapeaux & 0x02) != 0 && pucAtr != nullptr) {
    c->usLgAtr = std::min<uint16_t>(usLgAtr, sizeof c->Atr);
    std::memcpy(c->Atr, pucAtr, c->usLgAtr);
  } else {
    c->usLgAtr = 0;
    c->Atr[0] = 0;
  }
  // Character 10 belongs to neither number and is skipped: characters 0 to 9 fill the 5 bytes of
  // IIN and 11 to 14 the 2 of PIX, hence the length of 7.
  packer(g_info_carte, 10, c->IIN);
  packer(g_info_carte + 11, 4, c->PIX);
  c->usLgInfo = 7;
}

uint16_t usMGCEcritContexteCasPCSC(uint16_t usLecteur, uint16_t usEtatCarte) {
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[usMGCEcritContexteCasPCSC]");
  const EtatMGC& m = etat_mgc();
  // Reader numbers start at 1 and the table at 0; without a table, or for a number outside it,
  // session 0 is used.
  const uint16_t session = m.g_session_lecteur != nullptr && usLecteur >= 1 && usLecteur <= m.G_ausNbLecteurs
                               ? m.g_session_lecteur[usLecteur - 1].usSession
                               : 0;
  auto fin = [](uint16_t r) {
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "[usMGCEcritContexteCasPCSC  code retour : 0x%hx]", r);
    return r;
  };
  uint8_t lu[TAILLE_CONTEXTE_CPS] = {};
  uint16_t lg = TAILLE_CONTEXTE_CPS;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_LireContexte start, lecteur :%d, taille contexte :%d ... ", usLecteur,
         static_cast<int>(lg));
  uint16_t r = GEST_LireContexte(usLecteur, session, lu, &lg);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_LireContexte end taille contexte :%d ... code retour : 0x%hx",
         static_cast<int>(lg), r);
  // On 0xC0 the result is fetched again through GEST_RecupErreur, and it is this one that
  // choisirContexteCPS judges.
  if (r == 0xC0) GEST_RecupErreur(usLecteur, &r);
  mgc_stContexteCPS c;
  if (!choisirContexteCPS(lu, std::min<uint16_t>(lg, TAILLE_CONTEXTE_CPS), r, &c)) return fin(r);
  uint8_t drapeaux = 0, compteur = 0;
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = L_CompteurEtat start ... ");
  r = L_CompteurEtat(usLecteur, &drapeaux, &compteur);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = L_CompteurEtat end ... code retour : 0x%hx", r);
  if (r != 0) return fin(r);
  uint8_t atr[64] = {};
  uint16_t lg_atr = 0;
  // The ATR is asked for when bit 0x02 is set, the same bit majContexteCPS tests before copying
  // it.
  if ((drapeaux & 0x02) != 0) {
    lg_atr = sizeof atr;
    if ((r = atrCarteMGC(usLecteur, atr, &lg_atr)) != 0) return fin(r);
  }
  majContexteCPS(&c, usEtatCarte, drapeaux, compteur, atr, lg_atr);
  if (hote().tracer != nullptr) {
    // The ten characters of the name need not end with a zero, so they are traced from a
    // terminated copy.
    const char denomination[11] = {c.pcDenomination[0], c.pcDenomination[1], c.pcDenomination[2], c.pcDenomination[3],
                                   c.pcDenomination[4], c.pcDenomination[5], c.pcDenomination[6], c.pcDenomination[7],
                                   c.pcDenomination[8], c.pcDenomination[9], '\0'};
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "pcDenomination = %s", denomination);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usLg = %u", c.usLg);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usNumVersionAPIs = %u", c.usNumVersionAPIs);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usNumAPI = %u", c.usNumAPI);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usNumLAD = %u", c.usNumLAD);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usEtatCarte = 0x%04X", c.usEtatCarte);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usCpt = %u", c.usCpt);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usLgAtr = %u", c.usLgAtr);
    for (uint16_t i = 0; i < c.usLgAtr; ++i) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Atr = 0x%02X", c.Atr[i]);
    tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "usLgInfo = %u", c.usLgInfo);
    for (uint8_t b : c.IIN) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "IIN = 0x%02X", b);
    for (uint8_t b : c.PIX) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "PIX = 0x%02X", b);
    for (uint8_t b : c.IIN) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Info = 0x%02X", b);
    for (uint8_t b : c.PIX) tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "Info = 0x%02X", b);
  }
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_EcrireContexte start ... ");
  // The structure is written as raw bytes, so its layout, checked in the header, is the stored
  // format.
  r = GEST_EcrireContexte(usLecteur, session, reinterpret_cast<const uint8_t*>(&c), TAILLE_CONTEXTE_CPS);
  tracer(CATEGORIE_MGC, PRIORITE_DEBUG, "API = GEST_EcrireContexte end ... code retour : 0x%hx", r);
  return fin(r);
}

// The length is the buffer's capacity on entry; usMGCEcritContexteCasPCSC offers 64 bytes and
// majContexteCPS keeps at most 32.
uint16_t atrCarteMGC(uint16_t usLecteur, uint8_t* pucAtr, uint16_t* pusLgAtr) {
  return C_Atr(usLecteur, pucAtr, pusLgAtr);
}

}  // namespace carte
