#pragma once
// SuiviDeParc: the component version files of fleet tracking. A component file "<n>.adm" in the
// working directory holds one version text; this framework writes component 21 (the variant's
// first character and the referential's version, 5 characters) and component 23 (its software
// version "0304").
#include <cstddef>
#include <cstdint>

class LectureDonnees;

class SuiviDeParc {
 public:
  // Key repertoiretravail of section "COMMUN" into the buffer (at most `taille` bytes, NUL
  // ended): 0, or 0xF6F1 when the key is absent or empty, or does not fit the buffer.
  static uint16_t lireRepertoire(char* buffer, std::size_t taille);
  // Writes `version` as the whole content of "<repertoire>/<numeroComposant>.adm": 0, or 0xF6F2
  // when the file cannot be written (or no folder is given).
  static uint16_t sauvegarderVersion(const char* repertoire, unsigned numeroComposant, const char* version);
  // The component files of an initialisation, through the common services, the reader held:
  // component 21 when the working directory, the variant and the version are known (0 and the
  // warnings 0xF6F1, 0xF6F2, 0xFF2A go on, another failure is returned at once as
  // `echecFatal`), then component 23, whose failure is returned with the referential kept.
  static uint16_t ecrireVersionsInitialisation(LectureDonnees& lecteur, bool& echecFatal);
};
