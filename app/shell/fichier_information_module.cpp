/*
 * Expands a template into a file named after the current date. EcrireFichierInformationModule
 * opens the output, reads the template and writes what FichierInformationModule_Developper
 * returns; that walks the template once and asks code() for the text of each letter. code() draws
 * on the main profile, the clock, the built-in resources or the zone, whose fields come through
 * champ() and are shaped by version() or texte(). A nullopt from champ() is a missing field and
 * becomes empty text, whereas one from code() means that the byte is no code letter.
 */
#include "fichier_information_module.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "calendrier.h"
#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "ressources.h"
#include "zone_groupes.h"

namespace {

using namespace thelvane::cp1252;

constexpr const char* kModele = "miftempl.tab";

// The buffer has one byte more than `taille` for the final zero, so at most `taille` bytes come
// back: with 6, "NOX1234567" gives "NOX123". An absent key gives "".
std::string profil(const char* section, const char* cle, std::size_t taille) {
  std::string v(taille + 1, '\0');
  GetPrivateProfileString(section, cle, "", v.data(), static_cast<uint32_t>(taille + 1),
                          Chemin_ProfilPrincipal());
  v.resize(std::strlen(v.c_str()));
  return v;
}

// The result is a view, not a copy: it must not be used after the bytes it points at are gone.
std::optional<std::string_view> champ(const uint8_t* zone, uint64_t utilise, int32_t g,
                                      int32_t n) {
  const uint8_t* d = nullptr;
  uint64_t l = 0;
  if (zone == nullptr || KOB_Find_field(g, 1, n, zone, utilise, &d, &l) == 0) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(d), l);
}

// The dot is written even when the field is short: "07" gives "07.", "333" gives "33.3", and an
// empty field that is present gives ".". The size test also keeps substr from throwing on a field
// of one byte.
std::string version(std::optional<std::string_view> v) {
  if (!v) return "";
  std::string s(v->substr(0, 2));
  s += '.';
  if (v->size() > 2) s += v->substr(2, 2);
  return s;
}

std::string texte(std::optional<std::string_view> v, std::size_t maximum) {
  return v ? std::string(v->substr(0, maximum)) : std::string();
}

// The replacement of a code letter; nullopt when the byte is no code letter.
std::optional<std::string> code(char lettre, const uint8_t* z, uint64_t u) {
  switch (lettre) {
    case 'A': {
      std::string a = profil("KORUM-Orbile", "Numéro_agrément"_w1252.c_str(), 12);
      if (a.empty()) {
        const char* integre = Ressource_Chercher(RESSOURCE_IDENTIFIANT_LOGICIEL);
        a = integre == nullptr ? "" : integre;
      }
      // The profile's value is already held to 12 bytes; this cut is for the built-in one.
      return a.substr(0, 12);
    }
    case 'D': {
      char d[16] = {};
      MaintenantAAAAMMJJHHMM(d);
      return std::string(d);
    }
    case 'E': return profil("KORUM-Orbile", "Numéro_NOX"_w1252.c_str(), 6);
    case 'F': {
      std::string f = profil("PS", "Identifiant", 20);
      // The read is limited to 20 bytes, so this pads and never cuts; without an identifier the
      // field is 20 blanks.
      f.resize(20, ' ');
      return f;
    }
    case 'O': return std::string("2");
    case 'Y': {
      char v[64] = {};
      VersionApplication(nullptr, v);
      return std::string(v);
    }
    case 'S': return version(champ(z, u, 60, 1));
    case 'G': return version(champ(z, u, 60, 2));
    case 'P': return version(champ(z, u, 60, 3));
    case 'B': return version(champ(z, u, 62, 1));
    case 'C': return version(champ(z, u, 62, 3));
    case 'H': return version(champ(z, u, 63, 1));
    case 'I': return version(champ(z, u, 63, 2));
    case 'J': return version(champ(z, u, 63, 3));
    case 'K': return version(champ(z, u, 63, 4));
    case 'V': return version(champ(z, u, 61, 7));
    case 'M': return texte(champ(z, u, 61, 1), 15);
    case 'T': return texte(champ(z, u, 61, 2), 30);
    case 'N': return texte(champ(z, u, 61, 3), 20);
    case 'X': return texte(champ(z, u, 61, 4), 2);
    case 'L': return texte(champ(z, u, 61, 6), 30);
    // Not the same as an empty text: "" ends the search for a code letter, nullopt makes the
    // caller try the next byte.
    default: return std::nullopt;
  }
}

}  // namespace

// The date must begin with eight digits, which are read by position.
std::string FichierInformationModule_Nom(const char* date) {
  const int annee = (date[0] - '0') * 1000 + (date[1] - '0') * 100 + (date[2] - '0') * 10 +
                    (date[3] - '0');
  const int mois = (date[4] - '0') * 10 + (date[5] - '0');
  const int jour = (date[6] - '0') * 10 + (date[7] - '0');
  // The day plus the lengths of the months before it: 20250205 gives 5 + 31 = 36, and 20241231
  // gives 31 + 335 = 366 in a leap year.
  int quantieme = jour;
  for (int m = 1; m < mois && m <= 12; ++m) quantieme += JoursDansMois(annee, m);
  char nom[32];
  std::snprintf(nom, sizeof nom, "KW%c%c%03dA.mif", date[2], date[3], quantieme % 1000);
  return nom;
}

// Replacement text goes straight to the result and is not scanned again, so a "%" inside a profile
// value or a field stays as it is.
std::string FichierInformationModule_Developper(std::string_view m, const uint8_t* zone,
                                               uint64_t utilise) {
  std::string resultat;
  for (std::size_t i = 0; i < m.size(); ++i) {
    if (m[i] != '%') {
      resultat += m[i];
      continue;
    }
    // The letter after "%", skipping what is no code letter; nothing at the template's end.
    while (++i < m.size()) {
      // In "a%zOb", "z" gives nullopt and "O" gives "2", hence "a2b". After the break the outer
      // loop steps past the letter.
      if (std::optional<std::string> r = code(m[i], zone, utilise)) {
        resultat += *r;
        break;
      }
    }
  }
  return resultat;
}

// The result is 0 on failure too, so it tells a caller nothing about whether the file was written.
int32_t EcrireFichierInformationModule(const uint8_t* zone, uint64_t utilise) {
  char date[16] = {};
  DateDuJour(date);
  char sortie[1024];
  Chemin_FichierInterface(FichierInformationModule_Nom(date).c_str(), sortie, sizeof sortie);
  char tables[1024];
  Chemin_RepertoireTravail("Tables", tables, sizeof tables);
  const int32_t fichier = Fichier_Ouvrir(sortie, 0, 1);
  if (fichier < 0) return 0;
  // The output is already open here, so this way out has to close it as well.
  if (RepertoireExiste(tables) == 0) {
    Fichier_Fermer(fichier);
    return 0;
  }
  const std::optional<std::string> modele =
      Fichier_LireTout(std::string(tables) + "/" + kModele);
  // A template that cannot be read counts as an empty one.
  const std::string resultat =
      modele ? FichierInformationModule_Developper(*modele, zone, utilise) : std::string();
  Fichier_Ecrire(fichier, resultat.data(), static_cast<int64_t>(resultat.size()));
  Fichier_Fermer(fichier);
  return 0;
}
