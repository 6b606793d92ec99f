/*
 * Reads settings, invoice zone fields and card elements, and compresses a file in place, with no
 * state of its own between calls. The settings readers go through the profile functions and fill a
 * buffer that the caller owns. The situation tests look a field up by group, occurrence and field
 * number. The TLV functions work on bare pointers: a walk must have TLV_DansZone accept an element
 * before its length, its value or TLV_Suivant is used, since those read the element's bytes
 * unchecked.
 */
#include "services_coquille.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "dossier_application.h"
#include "dossiers.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "chemins.h"
#include "profils.h"
#include "zone_groupes.h"

namespace {

constexpr int32_t kGroupeSituation = 2;
constexpr int32_t kChampNumeroFacturation = 9;
constexpr int32_t kChampPsRemplace = 11;

// The number of length bytes of the long form; more than 8 cannot be a length of real data.
uint64_t octets_longueur(const uint8_t* element) {
  // The low seven bits count length bytes only when the top bit is set: 0x82 gives 2, while 0x02
  // is itself the length and gives 0.
  return element[1] < 0x80 ? 0 : static_cast<uint64_t>(element[1] & 0x7F);
}

uint64_t longueur_a(const uint8_t* l) {
  if (l[0] < 0x80) return l[0];
  const int32_t n = l[0] & 0x7F;
  // More than 8 bytes would not fit the result, so UINT64_MAX stands for such a length. For 0x82
  // 0x01 0x00, n is 2 and the length 256.
  return n > 8 ? UINT64_MAX : KOB_Get_binary(l + 1, n);
}

}  // namespace

int32_t LireAdresseMailPS(char* tampon, std::size_t taille) {
  if (tampon == nullptr || taille == 0) return 1;
  tampon[0] = '\0';
  char section[64] = {};
  const char* profil = Chemin_ProfilPrincipal();
  // The default "\x01" marks an absent key, so that the comparison below can tell it from a
  // setting that was read.
  GetPrivateProfileString("PS", "ADELI", "\x01", section, sizeof section, profil);
  if (std::strcmp(section, "\x01") == 0) {
    char identifiant[32] = {};
    GetPrivateProfileString("PS", "Identifiant", "", identifiant, sizeof identifiant, profil);
    std::snprintf(section, sizeof section, "0%s", identifiant);
  }
  // Done once the section is final, whichever key gave it: `Identifiant` "12/34" becomes "012/34",
  // then "012.34".
  std::replace(section, section + std::strlen(section), '/', '.');
  const std::string internet = std::string(Chemin_DossierApplication()) + "Internet.par";
  GetPrivateProfileString(section, "Mail_Addr", "", tampon, static_cast<uint32_t>(taille),
                          internet.c_str());
  return 1;
}

int32_t EstSituationFournisseur(int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* donnees = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(kGroupeSituation, n, kChampNumeroFacturation, zone, longueur, &donnees,
                     &l) == 0)
    return 0;
  // The length is tested first, so the third byte is read only when it exists: "0021" gives 1,
  // "00" gives 0.
  return l >= 3 && donnees[2] == '2' ? 1 : 0;
}

int32_t EstSituationRemplacant(int32_t n, const uint8_t* zone, uint64_t longueur) {
  const uint8_t* donnees = nullptr;
  uint64_t l = 0;
  if (KOB_Find_field(kGroupeSituation, n, kChampPsRemplace, zone, longueur, &donnees, &l) == 0)
    return 0;
  return l > 0 ? 1 : 0;
}

uint8_t TLV_Etiquette(const uint8_t* element) { return element[0]; }

uint64_t TLV_Longueur(const uint8_t* element) { return longueur_a(element + 1); }

const uint8_t* TLV_Valeur(const uint8_t* element) {
  return element + 2 + octets_longueur(element);
}

const uint8_t* TLV_Suivant(const uint8_t* element) {
  return TLV_Valeur(element) + TLV_Longueur(element);
}

int32_t TLV_DansZone(const uint8_t* debut, const uint8_t* element, uint64_t longueur) {
  if (debut == nullptr || element < debut) return 0;
  const uint64_t position = static_cast<uint64_t>(element - debut);
  if (position >= longueur) return 0;
  // Cannot wrap, because the position was just found to be below the length.
  const uint64_t reste = longueur - position;
  // The tag and the first length byte must both be there before octets_longueur reads the second
  // byte.
  if (reste < 2) return 0;
  const uint64_t entete = 2 + octets_longueur(element);
  // Must come before TLV_Longueur, which reads the length bytes that this line proves present.
  if (octets_longueur(element) > 8 || entete > reste) return 0;
  // Comparing with what is left, rather than adding the length to a position, cannot overflow on a
  // huge length. With 260 bytes and a 4-byte header, 256 fits exactly; with 259 bytes it does not.
  return TLV_Longueur(element) <= reste - entete ? 1 : 0;
}

uint64_t TLV_LongueurSansEtiquette(const uint8_t* element) { return longueur_a(element); }

const uint8_t* TLV_ValeurSansEtiquette(const uint8_t* element) {
  return element + 1 + (element[0] < 0x80 ? 0 : (element[0] & 0x7F));
}

int32_t LireRepertoireProfil(const char* section, const char* cle, char* tampon,
                             std::size_t taille, const char* defaut, const char* fichier) {
  if (tampon == nullptr || taille == 0) return 0;
  const auto t = static_cast<uint32_t>(taille);
  const auto n =
      static_cast<int32_t>(GetPrivateProfileString(section, cle, defaut, tampon, t, fichier));
  if (std::strchr(tampon, ':') == nullptr) return n;
  std::string posix(taille, '\0');
  Chemin_MacVersPosix(tampon, posix.data(), taille);
  WritePrivateProfileString(section, cle, posix.c_str(), fichier);
  // Read again so that the buffer and the returned length are those of the converted path, not of
  // the Mac one.
  return static_cast<int32_t>(GetPrivateProfileString(section, cle, defaut, tampon, t, fichier));
}

int32_t Fichier_CompresserGzip(int64_t, const char* chemin) {
  if (chemin == nullptr) return 0;
  const std::optional<std::string> contenu = Fichier_LireTout(chemin);
  if (!contenu || contenu->empty()) return 0;
  // The gzip stream made in memory (window bits 15 + 16: the gzip wrapper), then written to a
  // temporary file beside the file, synced and renamed over it: a failure leaves the file as it
  // was and answers non-zero, so that a B2 file is never sent half compressed.
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 1;
  // deflateBound gives the worst-case size for this stream, so one deflate call with Z_FINISH has
  // room to complete.
  std::string gz(deflateBound(&z, contenu->size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(contenu->data()));
  z.avail_in = static_cast<uInt>(contenu->size());
  z.next_out = reinterpret_cast<Bytef*>(gz.data());
  z.avail_out = static_cast<uInt>(gz.size());
  const int fin = deflate(&z, Z_FINISH);
  // The string was sized for the worst case; only the first total_out bytes are the stream and may
  // reach the file.
  gz.resize(z.total_out);
  // Comes before the result is tested, so that zlib's memory is released on the failure path too.
  deflateEnd(&z);
  if (fin != Z_STREAM_END) return 1;
  namespace p = thelvane::plateforme;
  return p::remplacer_fichier(chemin, gz, p::mode_conserve(chemin, 0644), true) ==
                 p::EchecRemplacement::aucun
             ? 0
             : 1;
}
