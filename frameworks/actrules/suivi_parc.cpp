#include "suivi_parc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "lecture_donnees.h"
#include "liaison_vod.h"
#include "statuts_vod.h"

using namespace vod;

namespace {

constexpr const char* VERSION_LOGICIELLE = "0304";
constexpr uint8_t COMPOSANT_REFERENTIEL = 21;
constexpr uint8_t COMPOSANT_LOGICIEL = 23;
constexpr std::size_t TAILLE_REPERTOIRE = 1024;

}  // namespace

uint16_t SuiviDeParc::lireRepertoire(char* buffer, std::size_t taille) {
  tracer(MOD_DIVERS, NIVEAU_PASSAGE, "SuiviDeParc::lireRepertoire >> IN");
  uint16_t cr = VOD_ERR_REPERTOIRE_TRAVAIL;
  if (buffer != nullptr && taille > 0) {
    buffer[0] = '\0';
    const unsigned long lu = mc_lireChaineKorum("COMMUN", "repertoiretravail", buffer, taille);
    // A value that fills the whole buffer was cut: it names another folder.
    if (lu > 0 && lu < taille) {
      buffer[lu] = '\0';
      cr = 0;
    } else {
      buffer[0] = '\0';
    }
  }
  tracer(MOD_DIVERS, NIVEAU_PASSAGE, "SuiviDeParc::lireRepertoire << OUT : cr = 0x%04X, repertoire = %s", cr,
         buffer != nullptr ? buffer : "");
  return cr;
}

uint16_t SuiviDeParc::sauvegarderVersion(const char* repertoire, unsigned numeroComposant, const char* version) {
  tracer(MOD_DIVERS, NIVEAU_PASSAGE, "SuiviDeParc::sauvegarderVersion >> IN : version = %s",
         version != nullptr ? version : "");
  uint16_t cr = VOD_ERR_FICHIER_VERSION;
  if (repertoire != nullptr && repertoire[0] != '\0' && version != nullptr) {
    const std::string nom = std::string(repertoire) + "/" + std::to_string(numeroComposant) + ".adm";
    tracer(MOD_DIVERS, NIVEAU_DETAIL, "Le numero de version du composant est copie dans le fichier %s",
           nom.c_str());
    const int fd = ::open(nom.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const std::size_t n = std::strlen(version);
      const bool ecrit = ::write(fd, version, n) == static_cast<ssize_t>(n);
      if (::close(fd) == 0 && ecrit) cr = 0;
    }
  }
  tracer(MOD_DIVERS, NIVEAU_PASSAGE, "SuiviDeParc::sauvegarderVersion << OUT : cr = 0x%04X", cr);
  return cr;
}

uint16_t SuiviDeParc::ecrireVersionsInitialisation(LectureDonnees& lecteur, bool& echecFatal) {
  echecFatal = false;
  char repertoire[TAILLE_REPERTOIRE];
  if (lireRepertoire(repertoire, sizeof repertoire) == 0) {
    Code variante, version;
    if (lecteur.lireVariante(variante) == 0 && lecteur.lireVersionReferentiel(version) == 0) {
      // The variant's first character, then the referential version's first four.
      std::string texte(1, variante.lireValeur()[0]);
      texte.append(std::string(version.lireValeur()).substr(0, 4));
      const uint16_t cr = mc_ecrireVersionComposant(COMPOSANT_REFERENTIEL, texte.c_str(),
                                                    static_cast<uint16_t>(texte.size()));
      // The common services' warnings of a version file not written (no working folder, file
      // not writable, retry settings out of range) leave the referential loaded: the loader
      // of the application takes exactly these as a done initialisation.
      if (cr != 0 && cr != VOD_ERR_FICHIER_VERSION && cr != VOD_ERR_REPERTOIRE_TRAVAIL &&
          cr != VOD_ERR_REGLAGES_ACCES) {
        echecFatal = true;
        return cr;
      }
    }
  }
  return mc_ecrireVersionComposant(COMPOSANT_LOGICIEL, VERSION_LOGICIELLE, 4);
}
