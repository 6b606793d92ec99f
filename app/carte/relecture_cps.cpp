/*
 * Reads the CPS card again through the billing framework and hands one field of the answer to the
 * caller. The two reader names come from the profile or trelm.ini, then the holder code is
 * settled, the card is read, and the status is traced before the result is judged. The framework
 * allocates the answer, so every path after the call has to release it.
 */
#include "relecture_cps.h"

#include <cstdio>
#include <cstring>

#include "appels_kob.h"
#include "chargement_frameworks.h"
#include "chemins.h"
#include "code_porteur.h"
#include "fenetres_texte.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "zone_groupes.h"

namespace {

// Room for 15 characters and the terminator; snprintf cuts a longer code.
constexpr std::size_t kTailleCode = 16;

// The writes go through a volatile pointer, since the compiler could otherwise drop them for a
// buffer that is not read again.
void effacer(char* tampon, std::size_t taille) {
  volatile char* p = tampon;
  for (std::size_t i = 0; i < taille; ++i) p[i] = '\0';
}

}  // namespace

int32_t RelireCartePS(const char* code_donne, char* texte, std::size_t capacite) {
  const char* profil = Chemin_ProfilPrincipal();
  char ps[kTailleRessourceLecteur] = {};
  char lecteur[kTailleRessourceLecteur] = {};
  LireRessourcePS(ps, sizeof ps, profil);
  LireRessourceLecteur(lecteur, sizeof lecteur, profil);
  DefinirCasSimulation(0);

  char code[kTailleCode] = {};
  if (code_donne != nullptr) std::snprintf(code, sizeof code, "%s", code_donne);
  // A code given by the caller wins over the setting, and the user is asked only if both leave it
  // empty.
  if (code[0] == '\0') {
    char au_lecteur[4] = {};
    GetPrivateProfileString(Ini_SectionParametres(), "Code_au_lecteur", "N", au_lecteur,
                            sizeof au_lecteur, profil);
    if (au_lecteur[0] == 'O' || au_lecteur[0] == 'o') std::snprintf(code, sizeof code, "L");
  }
  if (code[0] == '\0') SaisirCodePorteurCPS(Fen_Principale(), code);
  // "L": the holder types the code on the reader's own keypad.
  if ((code[0] == 'L' || code[0] == 'l') && code[1] == '\0') code[0] = '\0';

  uint8_t* sortie = nullptr;
  uint64_t taille = 0;
  const uint16_t statut = Appel_KOB_LireCartePS(ps, lecteur, code, &sortie, &taille);
  // Wiped before the status is looked at, so the failure path is covered too.
  effacer(code, sizeof code);
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  char ligne[96];
  std::snprintf(ligne, sizeof ligne, "(Re)Lire Carte PS = %X  (taille=%u)",
                static_cast<unsigned>(statut), static_cast<unsigned>(taille));
  Fen_AjouterChaine(Fen_Trace(), ligne);
  if (statut != 0) {
    if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
    return 0;
  }
  const auto situation = static_cast<int32_t>(GetPrivateProfileInt("PS", "Situation", 1, profil));
  const uint8_t* champ = nullptr;
  uint64_t lg = 0;
  if (texte != nullptr && capacite != 0 && sortie != nullptr &&
      KOB_Find_field(2, situation, 9, sortie, taille, &champ, &lg) != 0) {
    // champ points into sortie, so the copy must come before the release. With capacite 10 and a
    // 12-byte field, 9 bytes are copied and the terminator goes in texte[9].
    const std::size_t n = static_cast<std::size_t>(lg < capacite - 1 ? lg : capacite - 1);
    std::memcpy(texte, champ, n);
    texte[n] = '\0';
  }
  if (sortie != nullptr) Appel_KOB_LibererZoneMem(sortie);
  return 1;
}
