#include "erreurs_kob.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "chaines.h"
#include "chemins.h"
#include "cp1252.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "longueur_codee.h"
#include "profils.h"
#include "services_pont.h"
#include "tables_tab.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

ErreurRetenueKOB ErreurRetenue;

namespace {

constexpr const char* kFichierErreurs = "Erreurs.par";
constexpr const char* kFichierErreursXml = "Erreurs.xml";
constexpr const char* kSectionErreur = "Erreur";
constexpr const char* kSectionSignalements = "Signalements";
constexpr const char* kSectionTransmission = "Transmission";
constexpr int32_t kDrapeauErreur = 0x08;
constexpr int32_t kDrapeauOuiNon = 0x20;
constexpr int32_t kDrapeauPremierDefaut = 0x40;
constexpr int32_t kDrapeauSecondDefaut = 0x80;
constexpr int32_t kReponseOui = 2;
constexpr int32_t kReponseNon = 3;
constexpr std::size_t kTailleMessageCode = 256;     // messages built from a status
constexpr std::size_t kMessageErreurMax = 511;      // Message of [Erreur]
constexpr std::size_t kMessageSignalementMax = 1023;
constexpr std::size_t kLigneTableMax = 1023;
constexpr std::size_t kTitreSuffixeMax = 248;       // longer titles get no "[Xnnnn]"
constexpr std::size_t kValeurChampMax = 28;

// The error context and the three texts of the field and group operations: process-wide,
// used on one thread at a time.
struct EtatErreurs {
  const uint8_t* zone = nullptr;
  uint64_t longueur = 0;
  std::string repere_champ;
  std::string valeur_champ;
  std::string repere_groupe;
};

EtatErreurs& etat() {
  static EtatErreurs e;
  return e;
}

bool parametre_oui(const char* cle) {
  return Ini_LireOuiNon(Ini_SectionParametres(), cle, 0, Chemin_ProfilPrincipal()) == 1;
}


// The errors file, private before anything is written into it: its messages name patients.
std::string chemin_erreurs() {
  std::string chemin = Chemin_FichierInterfaceTexte(kFichierErreurs);
  Ini_PreparerFichierPrive(chemin.c_str());
  return chemin;
}

// The file's changes reach the disk at once: host programs and the journal read it there.
void publier_erreurs(const std::string& chemin) {
  WritePrivateProfileString(nullptr, nullptr, nullptr, chemin.c_str());
  if (parametre_oui("FluxXML")) Pont_ConvertirParEnXML(chemin.c_str());
}

// A message as the file holds it: at most `maximum` bytes, CR and LF each written "\".
std::string message_sur_une_ligne(std::string_view message, std::size_t maximum) {
  std::string ligne(message.substr(0, maximum));
  for (char& c : ligne)
    if (c == '\r' || c == '\n') c = '\\';
  return ligne;
}

std::string code_erreur(char type, uint16_t statut) {
  char code[8];
  std::snprintf(code, sizeof code, "%c%4.4X", type, statut);
  return code;
}

std::optional<std::string> texte_table(uint16_t statut, const char* table) {
  char texte[kLigneTableMax + 1];
  if (LireTexteErreur(statut, table, texte, sizeof texte) == 0) return std::nullopt;
  return std::string(texte);
}

// ---------------------------------------------------------------------------------------------
// Bounded walk of a zone's groups and fields (a malformed stretch ends the walk).

namespace lc = thelvane::longueur_codee;

// The coded length at p, read by the application's rule; nullopt when it is malformed or runs
// past `fin`.
std::optional<lc::Lue> lire_longueur(const uint8_t* p, const uint8_t* fin) {
  if (p >= fin) return std::nullopt;
  return lc::lire({p, static_cast<std::size_t>(fin - p)}, 0, lc::LECTURE_APPLICATION);
}

struct ChampTrouve {
  uint16_t groupe;
  int32_t rang;  // in its group, from 1
  const uint8_t* donnees;
  uint64_t longueur;
};

struct GroupeTrouve {
  uint16_t id;
  const uint8_t* champs;
  const uint8_t* fin;
};

// Calls `f` with each well-formed group in order until it answers true.
template <typename F>
void parcourir_groupes(const uint8_t* zone, uint64_t longueur, F&& f) {
  if (zone == nullptr) return;
  const uint8_t* p = zone;
  const uint8_t* const fin = zone + longueur;
  while (fin - p >= 3) {
    const auto contenu = lire_longueur(p + 2, fin);
    if (!contenu) return;
    const uint8_t* champs = p + 2 + contenu->taille;
    if (static_cast<uint64_t>(fin - champs) < contenu->longueur) return;
    const GroupeTrouve g{KOB_Get_struct_id(p), champs, champs + contenu->longueur};
    if (f(g)) return;
    p = g.fin;
  }
}

std::optional<ChampTrouve> nieme_champ(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::optional<ChampTrouve> trouve;
  if (n < 1) return trouve;
  int32_t compte = 0;
  parcourir_groupes(zone, longueur, [&](const GroupeTrouve& g) {
    int32_t rang = 0;
    for (const uint8_t* c = g.champs; c < g.fin;) {
      const auto l = lire_longueur(c, g.fin);
      if (!l || static_cast<uint64_t>(g.fin - c) - l->taille < l->longueur) return true;
      ++rang;
      if (++compte == n) {
        trouve = ChampTrouve{g.id, rang, c + l->taille, l->longueur};
        return true;
      }
      c += l->taille + l->longueur;
    }
    return false;
  });
  return trouve;
}

std::string identifiant_groupe(uint16_t id) {
  char texte[8];
  std::snprintf(texte, sizeof texte, "%4.4d", id);
  return texte;
}

// ---------------------------------------------------------------------------------------------
// Messages of the statuses by range.

struct PlageStatut {
  uint16_t premier;
  uint16_t dernier;
  uint16_t base;
  const char* prefixe;
  const char* suite;  // a format taking n = status - base
};

const char* prefixe_parametre() { return "Erreur de paramètre d'entrée"_w1252.c_str(); }
const char* prefixe_donnee() { return "Erreur de donnée d'entrée"_w1252.c_str(); }

const PlageStatut* plage_de(uint16_t s) {
  static const PlageStatut plages[] = {
      {0x9000, 0x9FFF, 0x9000, prefixe_parametre(), " (champ %d)"},
      {0xA000, 0xA7FF, 0xA000, prefixe_parametre(), " (identificateur incorrect dans le groupe %d)"},
      {0xA800, 0xAFFF, 0xA800, prefixe_parametre(), " (nombre de champs incorrect dans le groupe %d)"},
      {0xB000, 0xBFFF, 0xB000, prefixe_parametre(), " (identificateur groupe %d)"},
      {0xE000, 0xE0FF, 0xE000, prefixe_donnee(), " (prestation %d)"},
      {0xE200, 0xE2FF, 0xE200, prefixe_donnee(), " (valeur du champ %d incohérente)"_w1252.c_str()},
      {0xF610, 0xF619, 0xF610,
       "Fichier inaccessible en lecture - inexistant ou pas le droit d'accès "_w1252.c_str(),
       " (n° %d)"_w1252.c_str()},
      {0xF620, 0xF629, 0xF620, "Version incompatible avec la DLL des KOB", " (n° %d)"_w1252.c_str()},
      {0xF630, 0xF639, 0xF630, "Erreur CRC", " (n° %d)"_w1252.c_str()},
      {0xF640, 0xF649, 0xF640, "Structure interne invalide", " (n° %d)"_w1252.c_str()},
      {0xF650, 0xF659, 0xF650, "Table absente du fichier", " (n° %d)"_w1252.c_str()},
      {0xF660, 0xF669, 0xF660, "Mauvais nom de fichier", " (n° %d)"_w1252.c_str()},
      {0xF900, 0xFAFF, 0xF900, prefixe_parametre(), " (groupe %d)"},
      {0xFD01, 0xFDFE, 0xFD00, prefixe_parametre(), " (ARL %d)"},
      {0xFE01, 0xFEFF, 0xFE00,
       "Interface Full PC/SC : attention, certains certificats de chiffrement ne sont plus "
       "valides (expirés)"_w1252.c_str(),
       " (%d)"},
  };
  for (const PlageStatut& p : plages)
    if (s >= p.premier && s <= p.dernier) return &p;
  return nullptr;
}

// The message of a status of a range, the error context naming the field or group.
std::string message_de_plage(const PlageStatut& p, uint16_t s) {
  const int n = s - p.base;
  char message[kTailleMessageCode];
  const EtatErreurs& e = etat();
  if (e.zone != nullptr && p.premier == 0x9000) {
    const std::string repere = KOB_Err_RepereChamp(e.zone, e.longueur, n);
    std::snprintf(message, sizeof message, "%s (champ %d) : %s [%s]", p.prefixe, n,
                  repere.c_str(), KOB_Err_ValeurChamp(e.zone, e.longueur, n));
  } else if (e.zone != nullptr && p.premier == 0xF900) {
    std::snprintf(message, sizeof message, "%s (groupe %d) : %s", p.prefixe, n,
                  KOB_Err_RepereGroupe(e.zone, e.longueur, n));
  } else {
    char suite[kTailleMessageCode];
    std::snprintf(suite, sizeof suite, p.suite, n);
    std::snprintf(message, sizeof message, "%s%s", p.prefixe, suite);
  }
  return message;
}

// A status of a framework without a range message: its table's text, else the built-in text.
int32_t rapporter_par_table(int64_t fenetre, char type, uint16_t s, const char* table,
                            const char* format, const char* titre) {
  std::string message;
  if (auto texte = texte_table(s, table)) {
    message = texte->substr(0, kTailleMessageCode - 1);
  } else {
    char defaut[kTailleMessageCode];
    std::snprintf(defaut, sizeof defaut, format, s);
    message = defaut;
  }
  return KOB_Err_MessageBox(fenetre, type, s, message.c_str(), titre, kDrapeauErreur);
}

// Kind P: the replacement text of table "ErreursP"; "[]" in it receives the (at most 3)
// characters between the first "[" and the first "]" of the message given.
std::string message_remplace(uint16_t s, const std::string& message) {
  auto texte = texte_table(s, "ErreursP");
  if (!texte) return message;
  const std::size_t crochets = texte->find("[]");
  if (crochets == std::string::npos) return *texte;
  const std::size_t ouvrant = message.find('[');
  const std::size_t fermant = message.find(']');
  if (ouvrant != std::string::npos && fermant != std::string::npos && fermant > ouvrant)
    texte->insert(crochets + 1, message.substr(ouvrant + 1, std::min<std::size_t>(fermant - ouvrant - 1, 3)));
  return *texte;
}

const char* table_commentaire(char type) {
  switch (type) {
    case 'P': return "ErreursC";
    case 'V': return "ErreursV";
    case 'R': return "ErreursR";
    case 'S': return "ErreursS";
    default: return nullptr;
  }
}

// ---------------------------------------------------------------------------------------------
// Warnings appended in place.
//
// A command that records thousands of warnings (a flux of acts, each with its forced rules'
// answers) would otherwise have the profile layer read, rebuild and write the whole file back at
// each one: the cost of the command would grow with the square of its warnings. When the file
// is as this unit last left it, its [Signalements] section is its last one and the new warning's
// keys are not in it yet, the profile layer's rewrite would only add the two key lines at the
// end and change the digits of Nombre: the same bytes are then written in place, the lines
// appended first and Nombre after, so that at every moment the file on disk is a whole profile
// that holds every warning it counts (a stop between the two writes leaves one uncounted
// warning, as if it had not been recorded). Anything else (another section after the warnings,
// Nombre changing its width, a key already there, a text the profile layer refuses, a file
// changed by anyone else, a link) goes through the profile layer as before.

constexpr std::size_t kFinGardee = 64;  // last bytes of the file checked before each append

struct ImageSignalements {
  bool chargee = false;    // the fields below describe the file at `chemin`
  bool eligible = false;   // its last section is [Signalements], with one Nombre
  // A section follows the warnings: only the profile layer can add to them until the file is
  // cleared, so the file is not read again for each warning meanwhile.
  bool section_apres = false;
  std::string chemin;
  struct stat etat {};
  uint64_t debut_nombre = 0;  // offset of Nombre's digits
  std::string nombre;         // its digits
  std::string fin;            // the file's last bytes
  std::unordered_set<std::string> cles;  // the keys of [Signalements]
};

ImageSignalements& image() {
  static ImageSignalements i;
  return i;
}

bool ajout_direct_actif = true;

// Another write of the file through the profile layer: the image is read again at the next
// warning, unless the warnings already had a section after them.
void oublier_image() {
  if (!image().section_apres) image().chargee = false;
}

bool meme_fichier(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// A file this unit may write in place: a regular file of one link, owned by the process and
// private to it (a link planted in its place never leads the write elsewhere).
bool fichier_sur(const struct stat& s) {
  return S_ISREG(s.st_mode) && s.st_nlink == 1 && s.st_uid == ::geteuid() && (s.st_mode & 077) == 0;
}

bool lire_a(int fd, uint64_t position, std::size_t taille, std::string& texte) {
  texte.assign(taille, '\0');
  std::size_t lu = 0;
  while (lu < taille) {
    const ssize_t n = ::pread(fd, texte.data() + lu, taille - lu, static_cast<off_t>(position + lu));
    if (n <= 0) return false;
    lu += static_cast<std::size_t>(n);
  }
  return true;
}

bool ecrire_a(int fd, uint64_t position, std::string_view texte) {
  std::size_t ecrit = 0;
  while (ecrit < texte.size()) {
    const ssize_t n = ::pwrite(fd, texte.data() + ecrit, texte.size() - ecrit,
                               static_cast<off_t>(position + ecrit));
    if (n <= 0) return false;
    ecrit += static_cast<std::size_t>(n);
  }
  return true;
}

bool est_entete(std::string_view ligne) {
  return ligne.size() >= 2 && ligne.front() == '[' && ligne.back() == ']';
}

// Whether the text is as the profile layer writes it back (lines joined by CR LF, no other line
// break, nothing after the last line) and ends with the one [Signalements] section holding one
// Nombre of plain digits; fills the image's offsets and keys.
bool analyser(std::string_view texte, ImageSignalements& i) {
  if (texte.empty() || texte.back() == '\n' || texte.back() == '\r') return false;
  bool dans_section = false, section_vue = false, nombre_vu = false;
  std::size_t p = 0;
  while (p <= texte.size()) {
    std::size_t fin = texte.find("\r\n", p);
    if (fin == std::string_view::npos) fin = texte.size();
    const std::string_view ligne = texte.substr(p, fin - p);
    if (ligne.find_first_of("\r\n") != std::string_view::npos) return false;
    if (est_entete(ligne)) {
      if (ligne.substr(1, ligne.size() - 2) == kSectionSignalements) {
        if (section_vue) return false;
        section_vue = dans_section = true;
      } else if (section_vue) {
        i.section_apres = true;
        return false;
      }
    } else if (dans_section && ligne.size() >= 2) {
      const std::size_t egal = ligne.find('=', 1);
      if (egal != std::string_view::npos) {
        const std::string_view cle = ligne.substr(0, egal), valeur = ligne.substr(egal + 1);
        if (cle == "Nombre") {
          if (nombre_vu || valeur.empty() || valeur.size() > 9 ||
              valeur.find_first_not_of("0123456789") != std::string_view::npos ||
              (valeur.size() > 1 && valeur[0] == '0'))
            return false;
          nombre_vu = true;
          i.debut_nombre = p + egal + 1;
          i.nombre = std::string(valeur);
        }
        i.cles.emplace(cle);
      }
    }
    if (fin == texte.size()) break;
    p = fin + 2;
  }
  if (!section_vue || !nombre_vu) return false;
  i.fin = std::string(texte.substr(texte.size() - std::min(texte.size(), kFinGardee)));
  return true;
}

// Reads the file as it is now (the profile layer's pending changes to it written first, its copy
// dropped) into the image.
void charger_image(const std::string& chemin) {
  ImageSignalements& i = image();
  i = ImageSignalements{};
  i.chemin = chemin;
  i.chargee = true;
  Ini_ViderSiModifie(chemin.c_str());
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string texte;
  if (::fstat(fd, &i.etat) == 0 && fichier_sur(i.etat) &&
      lire_a(fd, 0, static_cast<std::size_t>(i.etat.st_size), texte)) {
    struct stat apres {};
    i.eligible = ::fstat(fd, &apres) == 0 && meme_fichier(apres, i.etat) && analyser(texte, i);
  }
  ::close(fd);
}

// Appends the warning in place when the rewrite would only add its lines and count it; false,
// with the file as it was, when it must go through the profile layer.
bool ajouter_en_place(const std::string& chemin, const char* titre, const std::string& message) {
  if (!ajout_direct_actif) return false;
  ImageSignalements& i = image();
  if (!i.chargee || i.chemin != chemin) charger_image(chemin);
  if (!i.eligible) return false;
  // The layer must hold no copy of its own that a later switch would write back over these bytes.
  Ini_ViderSiModifie(chemin.c_str());
  const int fd = ::open(chemin.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    i.chargee = false;
    return false;
  }
  bool fait = false;
  struct stat s {};
  std::string lu;
  const bool intact =
      ::fstat(fd, &s) == 0 && fichier_sur(s) && meme_fichier(s, i.etat) &&
      lire_a(fd, static_cast<uint64_t>(s.st_size) - i.fin.size(), i.fin.size(), lu) && lu == i.fin &&
      lire_a(fd, i.debut_nombre, i.nombre.size(), lu) && lu == i.nombre;
  const std::string n = std::to_string(std::stoul(i.nombre) + 1);
  const std::string cle_titre = "Titre_" + n, cle_message = "Message_" + n;
  if (intact && n.size() == i.nombre.size() && !i.cles.contains(cle_titre) &&
      !i.cles.contains(cle_message) &&
      Ini_CleEcrivable(kSectionSignalements, "Nombre", n) &&
      Ini_CleEcrivable(kSectionSignalements, cle_titre, titre) &&
      Ini_CleEcrivable(kSectionSignalements, cle_message, message)) {
    const std::string ajout = "\r\n" + cle_titre + "=" + titre + "\r\n" + cle_message + "=" + message;
    const auto taille = static_cast<uint64_t>(s.st_size);
    if (ecrire_a(fd, taille, ajout) && ecrire_a(fd, i.debut_nombre, n) && ::fstat(fd, &i.etat) == 0) {
      i.nombre = n;
      i.fin = (i.fin + ajout).substr((i.fin.size() + ajout.size()) - std::min(kFinGardee, i.fin.size() + ajout.size()));
      i.cles.insert(cle_titre);
      i.cles.insert(cle_message);
      fait = true;
    } else if (::ftruncate(fd, static_cast<off_t>(taille)) == 0) {
      ecrire_a(fd, i.debut_nombre, i.nombre);
    }
  }
  ::close(fd);
  if (!fait) i.chargee = false;
  return fait;
}

void ecrire_erreur(char type, uint16_t s, const char* titre, const std::string& message) {
  const std::string chemin = chemin_erreurs();
  const char* f = chemin.c_str();
  WritePrivateProfileString(kSectionErreur, "Code", s != 0 ? code_erreur(type, s).c_str() : nullptr,
                            f);
  WritePrivateProfileString(kSectionErreur, "Titre", titre, f);
  WritePrivateProfileString(kSectionErreur, "Message",
                            message_sur_une_ligne(message, kMessageErreurMax).c_str(), f);
  WritePrivateProfileString(kSectionErreur, "Commentaire", nullptr, f);
  if (s != 0) {
    if (const char* table = table_commentaire(type))
      if (auto commentaire = texte_table(s, table))
        WritePrivateProfileString(kSectionErreur, "Commentaire", commentaire->c_str(), f);
  }
  publier_erreurs(chemin);
  Pont_JournalEcrireFichier(f);
  oublier_image();
}

void enregistrer_signalement(const char* titre, const std::string& message) {
  const std::string ligne = message_sur_une_ligne(message, kMessageSignalementMax);
  const std::string direct = Chemin_FichierInterfaceTexte(kFichierErreurs);
  if (ajouter_en_place(direct, titre, ligne)) {
    if (parametre_oui("FluxXML")) Pont_ConvertirParEnXML(direct.c_str());
    return;
  }
  const std::string chemin = chemin_erreurs();
  const char* f = chemin.c_str();
  const uint32_t n = GetPrivateProfileInt(kSectionSignalements, "Nombre", 0, f) + 1;
  const std::string rang = std::to_string(n);
  WritePrivateProfileString(kSectionSignalements, "Nombre", rang.c_str(), f);
  WritePrivateProfileString(kSectionSignalements, ("Titre_" + rang).c_str(), titre, f);
  WritePrivateProfileString(kSectionSignalements, ("Message_" + rang).c_str(), ligne.c_str(), f);
  publier_erreurs(chemin);
  // The image is read again at the next warning, the layer having rewritten the file.
  if (!image().section_apres) image().chargee = false;
}

bool commande_exterieure() {
  return (Pont_ModeKOB() & kModeKOBCommandeHote) != 0 || Pont_InteractionEnCours() != 0;
}

const char* ou_vide(const char* texte) { return texte != nullptr ? texte : ""; }

}  // namespace

void KOB_Err_Contexte(const uint8_t* zone, uint64_t longueur) {
  etat().zone = zone;
  etat().longueur = longueur;
}

int32_t KOB_Err_Code(int64_t fenetre, uint16_t statut) {
  if (const PlageStatut* p = plage_de(statut))
    return KOB_Err_MessageBox(fenetre, 'P', 0, message_de_plage(*p, statut).c_str(),
                              "Erreur KORUM-Orbile", kDrapeauErreur);
  return rapporter_par_table(fenetre, 'V', statut, "Erreurs",
                             "Erreur KORUM-Orbile n° %4.4X"_w1252.c_str(), "Erreur KORUM-Orbile");
}

int32_t KOB_Err_CodeVOD(int64_t fenetre, uint16_t statut) {
  return rapporter_par_table(fenetre, 'R', statut, "Erreurs", "Erreur VOD n° %4.4X"_w1252.c_str(),
                             "Erreur VOD");
}

int32_t KOB_Err_CodeZUV(int64_t fenetre, uint16_t statut) {
  return rapporter_par_table(fenetre, 'S', statut, "ErreursS", "Erreur ZUV n° %4.4X"_w1252.c_str(),
                             "Erreur ZUV");
}

int32_t KOB_Err_Message(int64_t fenetre, const char* message, const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'P', 0, message, titre, drapeaux);
}

int32_t KOB_Err_MessageCode(int64_t fenetre, uint16_t statut, const char* message,
                            const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'P', statut, message, titre, drapeaux);
}

int32_t KOB_Err_Avertir(int64_t fenetre, const char* message, const char* titre,
                        int32_t drapeaux) {
  const uint64_t mode = Pont_ModeKOB();
  const int32_t reponse = KOB_Err_MessageBox(fenetre, 'P', 0, message, titre, drapeaux);
  if (Pont_ModeKOB() != mode) Pont_DefinirModeKOB(mode);
  return reponse;
}

int32_t KOB_Err_MessageVOD(int64_t fenetre, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux) {
  return KOB_Err_MessageBox(fenetre, 'R', statut, message, titre, drapeaux);
}

int32_t KOB_Err_MessageBox(int64_t fenetre, char type, uint16_t statut, const char* message,
                           const char* titre, int32_t drapeaux) {
  KOB_Err_Contexte(nullptr, 0);
  const uint64_t mode = Pont_ModeKOB();
  const uint32_t interaction = Pont_InteractionEnCours();
  const bool exterieure = (mode & kModeKOBCommandeHote) != 0 || interaction != 0;
  char trace[160];
  std::snprintf(trace, sizeof trace, ">> KOB_Err_MessageBox : Mode_KOB=%" PRIx64
                ", Interact_en_cours=%u%s", mode, interaction, exterieure ? "" : "-->Affichage");
  Fen_AjouterChaine(Fen_Trace(), "\n\n");
  Fen_AjouterChaine(Fen_Trace(), trace);
  Pont_JournalEcrireDate("=", trace);

  // Only the first error of a host program's command is reported; the others are traced.
  if (ErreurRetenue.presente != 0) return 0;

  const std::string titre_donne = ou_vide(titre);
  std::string titre_affiche = titre_donne;
  if (statut != 0 && titre_donne.size() <= kTitreSuffixeMax)
    titre_affiche += " [" + code_erreur(type, statut) + "]";

  std::string texte = ou_vide(message);
  if (type == 'P' && statut != 0) texte = message_remplace(statut, texte);

  ecrire_erreur(type, statut, titre_donne.c_str(), texte);

  if (!exterieure)
    return Pont_BoiteMessage(fenetre, texte.c_str(), titre_affiche.c_str(), drapeaux);

  int32_t reponse = 0;
  char application_retour[1024];
  GetPrivateProfileString(Ini_SectionParametres(), "Application_retour", "", application_retour,
                          sizeof application_retour, Chemin_ProfilPrincipal());
  const bool retour_present = application_retour[0] != '\0' && FichierExiste(application_retour);
  if (Pont_FenetreRetour() == 0 && !parametre_oui("Capture_Erreurs") && !retour_present)
    reponse = Pont_BoiteMessage(fenetre, texte.c_str(), titre_affiche.c_str(), drapeaux);
  if ((mode & kModeKOBCommandeHote) != 0) {
    Pont_DefinirModeKOB(1);
    Chaine_CopierZ(ErreurRetenue.message, sizeof ErreurRetenue.message, texte.data(), texte.size());
    ErreurRetenue.presente = 1;
    ErreurRetenue.mode_kob = mode;
  }
  return reponse;
}

int32_t LireTexteErreur(uint16_t statut, const char* table, char* texte, uint64_t taille) {
  const char* tables = RepertoireCharge_Lire("Tables");
  if (table == nullptr || tables == nullptr || !RepertoireExiste(tables)) return 0;
  std::ifstream fichier(std::string(tables) + "/" + table + ".tab", std::ios::binary);
  if (!fichier) return 0;
  char cle[8];
  std::snprintf(cle, sizeof cle, "%4.4X", statut);
  const std::string_view attendue(cle);
  std::string ligne;
  while (std::getline(fichier, ligne)) {
    if (ligne.size() > kLigneTableMax) ligne.resize(kLigneTableMax);
    if (!ligne.empty() && ligne.back() == '\r') ligne.pop_back();
    const std::size_t virgule = ligne.find(',');
    if (std::string_view(ligne).substr(0, virgule) != attendue) continue;
    const std::string reste = virgule == std::string::npos ? "" : ligne.substr(virgule + 1);
    if (texte != nullptr && taille > 0) Chaine_CopierZ(texte, taille, reste.data(), reste.size());
    return 1;
  }
  return 0;
}

void EcrireErreurTransmission(const char* code) {
  const char* c = ou_vide(code);
  char message[128] = {};
  if (Table_Lire(c, std::strlen(c), 1, "ErrSMTP", message, sizeof message) != 1 ||
      message[0] == '\0')
    Chaine_CopierSiPlace(message, sizeof message, "Erreur non répertoriée"_w1252.c_str());
  const std::string chemin = chemin_erreurs();
  WritePrivateProfileString(kSectionTransmission, "Code", c, chemin.c_str());
  WritePrivateProfileString(kSectionTransmission, "Message", message, chemin.c_str());
  publier_erreurs(chemin);
  oublier_image();
}

void EffacerErreurs() {
  const std::string chemin = Chemin_FichierInterfaceTexte(kFichierErreurs);
  // The profile layer may hold the file: its text goes with the file, so that the next record
  // does not bring back the deleted ones; nothing is read or written only to be removed.
  Ini_Supprimer(chemin.c_str());
  image() = ImageSignalements{};
  if (parametre_oui("FluxXML")) std::remove(Chemin_FichierInterfaceTexte(kFichierErreursXml).c_str());
}

void ErreursKOB_CapturerSignalement(int64_t fenetre, const char* message, const char* titre,
                                    int32_t drapeaux, int32_t afficher) {
  if (afficher != 0 && (!commande_exterieure() || !parametre_oui("Capture_Signalements")))
    Pont_BoiteMessage(fenetre, ou_vide(message), ou_vide(titre), drapeaux);
  enregistrer_signalement(ou_vide(titre), ou_vide(message));
}

int32_t CapturerQuestion(int64_t fenetre, const char* message, const char* titre,
                         int32_t drapeaux, int32_t afficher) {
  int32_t reponse;
  if (afficher != 0)
    reponse = Pont_BoiteMessage(fenetre, ou_vide(message), ou_vide(titre), drapeaux | kDrapeauOuiNon);
  else if ((drapeaux & kDrapeauPremierDefaut) != 0)
    reponse = kReponseOui;
  else if ((drapeaux & kDrapeauSecondDefaut) != 0)
    reponse = kReponseNon;
  else
    reponse = kReponseOui;
  enregistrer_signalement(ou_vide(titre),
                          std::string(ou_vide(message)) + (reponse == kReponseOui ? " -> Oui" : " -> Non"));
  return reponse;
}

void ErreursKOB_Installer() {
  // Installing replaces every service: the ones installed are taken back, the capture changed.
  ServicesPont installes = Pont_DefinirServices(ServicesPont{});
  installes.capturer_signalement = ErreursKOB_CapturerSignalement;
  Pont_DefinirServices(installes);
}

const char* KOB_Err_RepereChamp(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().repere_champ;
  texte.clear();
  if (const auto champ = nieme_champ(zone, longueur, n))
    texte = identifiant_groupe(champ->groupe) + "-" + std::to_string(champ->rang);
  return texte.c_str();
}

const char* KOB_Err_ValeurChamp(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().valeur_champ;
  texte.clear();
  if (const auto champ = nieme_champ(zone, longueur, n)) {
    const auto* debut = reinterpret_cast<const char*>(champ->donnees);
    if (champ->longueur > kValeurChampMax)
      texte.assign(debut, kValeurChampMax).append("...");
    else
      texte.assign(debut, champ->longueur);
  }
  return texte.c_str();
}

const char* KOB_Err_RepereGroupe(const uint8_t* zone, uint64_t longueur, int32_t n) {
  std::string& texte = etat().repere_groupe;
  texte.clear();
  int32_t compte = 0;
  if (n >= 1)
    parcourir_groupes(zone, longueur, [&](const GroupeTrouve& g) {
      if (++compte != n) return false;
      texte = identifiant_groupe(g.id);
      return true;
    });
  return texte.c_str();
}

void ErreursKOB_AjoutEnPlacePourTests(bool actif) {
  ajout_direct_actif = actif;
  image() = ImageSignalements{};
}

void ErreursKOB_ReinitialiserPourTests() {
  image() = ImageSignalements{};
  ajout_direct_actif = true;
  ErreurRetenue = ErreurRetenueKOB{};
  KOB_Err_Contexte(nullptr, 0);
}
