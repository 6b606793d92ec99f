// The workstation identifier and the fictitious serial of a PC/SC reader. A PC/SC reader has no
// serial number that the network knows: fleet tracking gives it one, stable on the workstation,
// from a random workstation identifier (16 random bytes as 32 upper-case hexadecimal digits in
// "identPDT.PCSC" of the working directory) and the reader's name: the first 10 bytes of
// SHA-1(identifier || name) in upper-case hexadecimal.
//
// The identifier file is written whole once the draw succeeded (temporary file beside it, then
// rename, 0644): an interrupted or failed draw leaves no empty file behind, and a file that is
// empty or shorter than 32 characters counts as missing and is drawn again. Part of the frame:
// the invoice securing and the batch signature compute the serial.
#include <sys/random.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cadre_kob.h"
#include "cadre_operation.h"
#include "cryptographie.h"
#include "fichier_atomique.h"
#include "services_attendus.h"
#include "suivi_parc/suivi_parc.h"

namespace kob {

namespace {

constexpr const char* FICHIER_IDENT_PDT = "identPDT.PCSC";
constexpr std::size_t LG_IDENT = 32;
constexpr std::size_t LG_NUM_SERIE = 20;
constexpr std::size_t LG_NOM_LECTEUR_MAX = 511;

void hexa_majuscules(const uint8_t* octets, std::size_t n, char* texte) {
  static constexpr char chiffres[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < n; ++i) {
    texte[2 * i] = chiffres[octets[i] >> 4];
    texte[2 * i + 1] = chiffres[octets[i] & 0x0F];
  }
  texte[2 * n] = '\0';
}

// The identifier of the file when it holds 32 characters on its first line.
bool lire_identifiant(const std::string& chemin, char* pcIdent) {
  FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return false;
  char ligne[LG_IDENT + 1] = {};
  const std::size_t lus = std::fread(ligne, 1, LG_IDENT, f);
  std::fclose(f);
  std::size_t n = 0;
  while (n < lus && ligne[n] != '\r' && ligne[n] != '\n') ++n;
  if (n != LG_IDENT) return false;
  std::memcpy(pcIdent, ligne, LG_IDENT);
  pcIdent[LG_IDENT] = '\0';
  return true;
}

}  // namespace

Statut usGetIdentPDTPCSC(char* pcIdent) {
  KOB_GARDE();
  const char* travail = etat_initialisation().pcRepertoireTravail;
  if (pcIdent == nullptr || travail == nullptr) return KOB_ERR_GENERALE_PARC;
  char* chemin = nullptr;
  if (usConstruireChemin(travail, FICHIER_IDENT_PDT, &chemin) != KOB_OK) return KOB_ERR_GENERALE_PARC;
  const std::string fichier = chemin;
  liberer(chemin);
  if (lire_identifiant(fichier, pcIdent)) return KOB_OK;

  uint8_t alea[LG_IDENT / 2];
  if (::getrandom(alea, sizeof alea, 0) != static_cast<ssize_t>(sizeof alea)) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "ERREUR sur le tirage de l alea");
    return KOB_ERR_GENERALE_PARC;
  }
  char ident[LG_IDENT + 1];
  hexa_majuscules(alea, sizeof alea, ident);
  namespace pf = thelvane::plateforme;
  if (pf::remplacer_fichier(fichier, std::string_view(ident, LG_IDENT),
                            pf::mode_sous_masque(0644)) != pf::EchecRemplacement::aucun) {
    tracer(MODULE_PARC, NIVEAU_ERREUR, "ERREUR sur la lecture du fichier IdentPDTPCSC");
    return KOB_ERR_GENERALE_PARC;
  }
  std::memcpy(pcIdent, ident, LG_IDENT + 1);
  return KOB_OK;
}

Statut calculer_numero_serie_fictif(const char* pcNomLecteur, char* pcNumSerie) {
  KOB_GARDE();
  if (pcNomLecteur == nullptr || pcNumSerie == nullptr) return KOB_ERR_ARGUMENT;
  char ident[LG_IDENT + 1] = {};
  if (const Statut s = usGetIdentPDTPCSC(ident); s != KOB_OK) return s;
  std::string entree(ident);
  entree.append(pcNomLecteur, strnlen(pcNomLecteur, LG_NOM_LECTEUR_MAX));
  uint8_t condensat[thelvane::cryptographie::TAILLE_SHA1];
  if (!thelvane::cryptographie::sha1(
          std::span(reinterpret_cast<const uint8_t*>(entree.data()), entree.size()), condensat))
    return KOB_ERR_GENERALE_PARC;
  hexa_majuscules(condensat, LG_NUM_SERIE / 2, pcNumSerie);
  return KOB_OK;
}

// The serial goes into the reader's fleet-tracking record; its identification texts were taken
// from the reader's extended identity by the caller.
Statut usCalculNumSerFictifPCSC(const char* pcNomLecteur, InfoLecteurPCSC* pstInfo,
                                const uint8_t*) {
  KOB_GARDE();
  if (pstInfo == nullptr) return KOB_ERR_ARGUMENT;
  char serie[LG_NUM_SERIE + 1] = {};
  const Statut s = calculer_numero_serie_fictif(pcNomLecteur, serie);
  if (s == KOB_OK) std::memcpy(pstInfo->szNumSerie, serie, sizeof serie);
  tracer(MODULE_PARC, NIVEAU_DEBUG, "usCalculNumSerFictifPCSC usResultat = 0x%04x", s);
  return s;
}

}  // namespace kob
