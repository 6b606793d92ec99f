#include "rapport_configuration.h"

#include <cstring>
#include <string>
#include <string_view>

#include "appels_kob.h"
#include "chemins.h"
#include "configuration_vod.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "erreurs_kob.h"
#include "lecteurs_pcsc.h"
#include "profils.h"
#include "rapport_tables.h"
#include "resultat_fenetre.h"
#include "zone_groupes.h"

using thelvane::cp1252::operator""_w1252;

namespace {

constexpr std::size_t kTailleRapport = 16384;
constexpr std::size_t kTailleCle = 127;
constexpr int32_t kDrapeauErreur = 0x08;

// The report's text, never longer than its buffer less the terminating byte.
class Rapport {
 public:
  Rapport() { texte_.reserve(kTailleRapport); }

  // A label: only when it fits the room left.
  void libelle(std::string_view t) {
    if (t.size() <= reste()) texte_ += t;
  }
  // A value: only when it is shorter than the room left.
  void valeur(std::string_view t) {
    if (t.size() < reste()) texte_ += t;
  }
  void fin_ligne() { libelle("+"); }
  void ligne_blanche() {
    libelle(" ");
    fin_ligne();
  }
  const std::string& texte() const { return texte_; }

 private:
  std::size_t reste() const { return kTailleRapport - 1 - texte_.size(); }
  std::string texte_;
};

class Zone {
 public:
  Zone(const uint8_t* octets, uint64_t taille) : octets_(octets), taille_(taille) {}
  bool existe(int32_t groupe, int32_t occurrence = 1) const {
    return octets_ != nullptr && KOB_Struct_exists(groupe, occurrence, octets_, taille_) != 0;
  }
  // A field as a text: up to its first zero byte, as the report's lines are texts.
  bool champ(int32_t groupe, int32_t occurrence, int32_t n, std::string* v) const {
    const uint8_t* d = nullptr;
    uint64_t l = 0;
    if (octets_ == nullptr || KOB_Find_field(groupe, occurrence, n, octets_, taille_, &d, &l) == 0)
      return false;
    const char* c = reinterpret_cast<const char*>(d);
    v->assign(c, strnlen(c, l));
    return true;
  }

 private:
  const uint8_t* octets_;
  uint64_t taille_;
};

// Label then the field's value, each only as the room allows; nothing when the field is absent.
void libelle_valeur(Rapport& r, const Zone& z, int32_t groupe, int32_t occurrence, int32_t n,
                    std::string_view libelle, std::string_view apres = {}) {
  std::string v;
  if (!z.champ(groupe, occurrence, n, &v)) return;
  r.libelle(libelle);
  r.valeur(v);
  r.libelle(apres);
}

void ligne(Rapport& r, const Zone& z, int32_t groupe, int32_t occurrence, int32_t n,
           std::string_view libelle) {
  libelle_valeur(r, z, groupe, occurrence, n, libelle);
  r.fin_ligne();
}

// Lines 1 to 3, the main versions, recorded as they are read.
void versions(Rapport& r, const Zone& z) {
  struct Version {
    int32_t champ;
    const char* libelle;
    const char* cle;
  };
  static constexpr Version kVersions[] = {{1, "Version des KOB : ", "KOB"},
                                          {2, "Version du Trelm : ", "TRELM"},
                                          {3, "Version du VRM : ", "VRM"}};
  for (const Version& v : kVersions) {
    std::string valeur;
    if (z.champ(60, 1, v.champ, &valeur)) {
      WritePrivateProfileString("Configuration", v.cle, valeur.substr(0, kTailleCle).c_str(),
                                Chemin_ProfilPrincipal());
    }
    ligne(r, z, 60, 1, v.champ, v.libelle);
  }
  // On disk at once: a host reads them as soon as the command has answered.
  Ini_ViderSiModifie(Chemin_ProfilPrincipal());
  r.ligne_blanche();
}

void lecteur(Rapport& r, const Zone& z) {
  r.libelle("Lecteur : ");
  libelle_valeur(r, z, 61, 1, 1, "");
  libelle_valeur(r, z, 61, 1, 2, " ");
  libelle_valeur(r, z, 61, 1, 3, " (", ")");
  r.fin_ligne();
  r.libelle("Logiciel lecteur : ");
  libelle_valeur(r, z, 61, 1, 6, "");
  libelle_valeur(r, z, 61, 1, 7, " ");
  r.fin_ligne();

  // The reader's own date: an error is reported and leaves no line.
  char ressource[256] = {};
  LireRessourceLecteur(ressource, sizeof ressource, Chemin_ProfilPrincipal());
  char date[32] = {};
  const uint16_t statut = Appel_KOB_LireDateLecteur(ressource, date);
  if (statut != 0) {
    KOB_Err_Code(0, statut);
    return;
  }
  date[8] = '\0';
  char jjmmaaaa[16] = {};
  DateAAAAMMJJVersJJMMAAAA(date, jjmmaaaa);
  r.libelle("Date lecteur : ");
  r.valeur(jjmmaaaa);
  r.fin_ligne();
  r.ligne_blanche();
}

void tables(Rapport& r, const Zone& z) {
  ligne(r, z, 62, 1, 1, "Version dll KOB : ");
  libelle_valeur(r, z, 62, 1, 2, "Tables externes : ");
  libelle_valeur(r, z, 62, 1, 3, " (version : ", ")");
  r.fin_ligne();
}

void gestionnaire(Rapport& r, const Zone& z) {
  ligne(r, z, 63, 1, 1, "Version du Trelm : ");
  ligne(r, z, 63, 1, 2, "Version du Trelm serveur : ");
  ligne(r, z, 63, 1, 3, "Version du Trelm client : ");
  ligne(r, z, 63, 1, 4, "Version du Trelm information : ");
}

void composants(Rapport& r, const Zone& z) {
  for (int32_t o = 1; z.existe(64, o); ++o) {
    r.ligne_blanche();
    ligne(r, z, 64, o, 1, "Identifiant du composant KORUM-Orbile : ");
    ligne(r, z, 64, o, 2, "Libellé descriptif : "_w1252.c_str());
    ligne(r, z, 64, o, 3, "Version du composant : ");
  }
}

}  // namespace

int32_t DecoderConfiguration(const uint8_t* octets, uint64_t taille) {
  const Zone z(octets, taille);
  Rapport r;
  versions(r, z);
  if (z.existe(61)) lecteur(r, z);
  if (z.existe(62)) tables(r, z);
  if (z.existe(63)) gestionnaire(r, z);
  composants(r, z);
  // Every line ends with "+": the last one closes the report, it starts no line.
  std::string texte = r.texte();
  if (!texte.empty() && texte.back() == '+') texte.pop_back();
  int32_t nombre = 0;
  char* liste = Resultat_Liste(texte, &nombre);
  if (liste == nullptr) {
    KOB_Err_Message(0, "Erreur d'allocation", "Config", kDrapeauErreur);
    return 1;
  }
  Resultat_Definir(nombre, liste, "Configuration KOB et lecteur", 0);
  return 0;
}

void RapportConfiguration_Installer() {
  // The other reports keep what their owners installed.
  ServicesConfiguration s = ConfigurationVOD_DefinirServices(ServicesConfiguration{});
  s.decoder_configuration = DecoderConfiguration;
  s.rapport_tables_reglementaires = RapportTablesReglementaires;
  ConfigurationVOD_DefinirServices(s);
}
