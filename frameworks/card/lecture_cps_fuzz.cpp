// libFuzzer harness of what the card management makes of a CPS card's records: the input fills
// the read record (general information, identity, card information, the situation counts and
// tables) and the shared context read from the reader; the couples, their billing identifiers,
// the checks and the text record must stay within their tables and the 32 768-byte text, and the
// text must have the length its couples give; the card layer's results as the read control turns
// them into statuses (any result, any read mode) must give 0, the result itself or a status of
// the family, and touch only the flags' bits the rules name. The unit tests drive the same
// function.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "contexte_cps.h"
#include "controle_cps.h"
#include "lecture_cps.h"

namespace lecture_cps_fuzz {

inline void exiger(bool condition) {
  if (!condition) std::abort();
}

inline void exercer(const uint8_t* octets, size_t taille) {
  using namespace carte;
  std::size_t pos = 0;
  auto prendre = [&](void* dest, std::size_t n) {
    std::memset(dest, 0, n);
    const std::size_t k = std::min(n, taille - pos);
    if (k > 0) std::memcpy(dest, octets + pos, k);
    pos += k;
  };
  uint8_t compte[2] = {};
  prendre(compte, 2);
  LectureCPSMGC l{};
  l.usNbSitExe = compte[0] % 9;
  l.usNbSitFact = compte[1] % 9;
  l.usNbCouples = std::max(l.usNbSitExe, l.usNbSitFact);
  prendre(l.infoCarte, sizeof l.infoCarte);
  prendre(l.identPS, sizeof l.identPS);
  prendre(l.infoGen, sizeof l.infoGen);
  std::vector<uint8_t> exe(l.usNbSitExe * TAILLE_SIT_EXE + 1), fact(l.usNbSitFact * TAILLE_SIT_FACT + 1),
      couples(l.usNbCouples * TAILLE_COUPLE + 1);
  std::vector<char> texte(TAILLE_TEXTE_CPS);
  prendre(exe.data(), exe.size() - 1);
  prendre(fact.data(), fact.size() - 1);
  l.pSitExe = exe.data();
  l.pSitFact = fact.data();
  l.pCouples = couples.data();
  l.pTexte = texte.data();

  SCPS_Validite('R', l.infoCarte);
  SCPS_ctrlTypeCarte(l.infoGen, l.identPS);
  const uint16_t s = SCPS_calToutCouple(&l);
  exiger(s == 0 || s == 0xA004);
  uint64_t lg = 0;
  ExportOILireCPS('R', &l, &lg);
  exiger(lg >= TAILLE_EN_TETE_TEXTE_CPS && (lg - TAILLE_EN_TETE_TEXTE_CPS) % TAILLE_GROUPE_TEXTE_CPS == 0);
  exiger((lg - TAILLE_EN_TETE_TEXTE_CPS) / TAILLE_GROUPE_TEXTE_CPS <= std::min(l.usNbSitExe, l.usNbSitFact));
  // Couples as the input gives them, whatever their indexes: the export stays in its tables.
  prendre(couples.data(), couples.size() - 1);
  ExportOILireCPS('T', &l, &lg);
  exiger(lg <= TAILLE_TEXTE_CPS);

  mgc_stContexteCPS c{};
  uint8_t lu[TAILLE_CONTEXTE_CPS];
  uint8_t entete[4] = {};
  prendre(entete, sizeof entete);
  prendre(lu, sizeof lu);
  const uint16_t lg_lu = static_cast<uint16_t>((entete[0] << 8 | entete[1]) % (TAILLE_CONTEXTE_CPS + 1));
  const uint16_t resultat = static_cast<uint16_t>(entete[2] << 8 | entete[3]);
  if (choisirContexteCPS(lu, lg_lu, resultat, &c)) {
    memoriseCPSInfoCarte(l.infoCarte);
    majContexteCPS(&c, 0xAF30, entete[2], entete[3], lu, static_cast<uint16_t>(lg_lu % 64));
    exiger(c.usLgAtr <= sizeof c.Atr && c.usLgInfo == 7);
  }

  uint8_t r[5] = {};
  prendre(r, sizeof r);
  const uint16_t resultat_carte = static_cast<uint16_t>(r[0] << 8 | r[1]);
  const uint16_t me1me2 = static_cast<uint16_t>(r[2] << 8 | r[3]);
  for (const uint16_t mode : {0, 1, 3}) {
    const uint16_t a = statutChargementCPS(resultat_carte, (r[4] & 1) != 0, mode, me1me2);
    exiger(a == resultat_carte || (a & 0xF000) == 0xA000);
    uint16_t drapeaux = 0xAF30;
    char nature = 0;
    const uint16_t b = statutEtatCPS(resultat_carte, mode, &drapeaux, &nature);
    exiger(b == 0 || b == resultat_carte || (b & 0xF000) == 0xA000);
    exiger((drapeaux & ~0x00F8) == (0xAF30 & ~0x00F8));
    exiger(b != 0 || nature == 'T' || nature == 'R');
  }
}

}  // namespace lecture_cps_fuzz

#ifndef FUZZ_EXERCER_SEUL
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lecture_cps_fuzz::exercer(data, size);
  return 0;
}
#endif
