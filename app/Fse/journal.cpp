#include "journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>

#include "chemins.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossiers.h"
#include "fichiers_memoire.h"
#include "jour_de_travail.h"
#include "profils.h"

using namespace thelvane::cp1252;

namespace {

constexpr std::size_t kTailleChemin = 1024;
constexpr std::size_t kTailleTypeLog = 8;
constexpr std::size_t kModuleMax = 119;
constexpr char kJournalDefaut[] = "Thelvane.log";
constexpr char kIncidentDefaut[] = "Incident.txt";
constexpr char kEnteteHistorique[] = "Historique:\n";
constexpr char kEnteteIncident[] = "Rapport d'incident:\n";

const char* entete_etendu() { return "Journal étendu de télétransmission:\n"_w1252.c_str(); }
const char* entete_journal() { return "Journal de télétransmission:\n"_w1252.c_str(); }

enum class Niveau { aucun, journal, etendu };

// One lock for the process: the creation of a file with its header and the append of a line
// happen together, whichever thread writes.
std::mutex& verrou() {
  static std::mutex m;
  return m;
}

// A failed append is reported through the error box, which journals its own line: on the same
// thread that nested entry finds the lock taken by the entry that failed, and is dropped (it
// could not be written either).
thread_local bool t_ecriture_en_cours = false;

class Ecriture {
 public:
  Ecriture() : active_(!t_ecriture_en_cours) {
    if (active_) {
      t_ecriture_en_cours = true;
      verrou().lock();
    }
  }
  ~Ecriture() {
    if (!active_) return;
    verrou().unlock();
    t_ecriture_en_cours = false;
  }
  Ecriture(const Ecriture&) = delete;
  Ecriture& operator=(const Ecriture&) = delete;
  explicit operator bool() const { return active_; }

 private:
  bool active_;
};

std::string parametre(const char* cle, const char* defaut, std::size_t taille) {
  return Ini_LireCle(Ini_SectionParametres(), cle, defaut, Chemin_ProfilPrincipal(),
                     static_cast<uint32_t>(std::min(taille, kTailleChemin)));
}

Niveau niveau() {
  const std::string type = parametre("Type_log", "N", kTailleTypeLog);
  unsigned char c = type.empty() ? 0 : static_cast<unsigned char>(type[0]);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 'a' + 'A');
  if (c == 'D') return Niveau::etendu;
  // 0xE9 is the lower-case e acute: only a to z are upper-cased, so its capital is no level.
  if (c == 'E' || c == 0xE9) return Niveau::journal;
  return Niveau::aucun;
}

std::string chemin_journal() { return parametre("Log", kJournalDefaut, kTailleChemin); }

// The day of the dated journal: the working date when set, else today. A working date that
// does not read as a day would put its bytes, slashes included, in the journal's name: today
// serves instead.
std::string jour() {
  return thelvane::runtime::jour_de_travail(thelvane::runtime::DateDuJourIllisible::aujourdhui);
}

// Appends what `ajouter` writes (the file created with its header when missing) under the
// process lock. A line costs one open of its file: the header's creation is tried only when the
// file is not there.
template <typename Ajout>
void ecrire(Ajout&& ajouter) {
  const Ecriture ecriture;
  if (!ecriture) return;
  ajouter();
}

void ligne_datee(int64_t fenetre, const std::string& chemin, const char* entete,
                 const char* texte1, const char* texte2, const char* texte3) {
  ecrire([&] {
    Fichier_AjouterLigneDateeEntete(fenetre, chemin.c_str(), entete, texte1, texte2, texte3);
  });
}

std::string chemin_date() { return thelvane::fse::chemin_journal_date(chemin_journal(), jour()); }

}  // namespace

std::string thelvane::fse::chemin_journal_date(std::string_view journal, std::string_view jour) {
  // The cut is at a "." of the file name only: one in a folder's name would move the dated
  // journal to the folder above.
  const std::size_t barre = journal.rfind('/');
  const std::size_t point = journal.rfind('.');
  const bool dans_le_nom = point != std::string_view::npos &&
                           (barre == std::string_view::npos || point > barre);
  std::string chemin(journal.substr(0, dans_le_nom ? point : journal.size()));
  chemin += '_';
  chemin += jour;
  chemin += ".log";
  return chemin;
}

void Journal_Ecrire(int64_t fenetre, const char* message, const char* nom, const char* detail) {
  const Niveau n = niveau();
  if (n == Niveau::aucun) return;
  ligne_datee(fenetre, chemin_journal(), entete_etendu(), message, nom, detail);
  if (n == Niveau::etendu)
    ligne_datee(fenetre, chemin_date(), entete_etendu(), message, nom, detail);
}

void Journal_EcrireDate(int64_t fenetre, const char* message, const char* nom,
                        const char* detail) {
  if (niveau() != Niveau::etendu) return;
  ligne_datee(fenetre, chemin_date(), entete_etendu(), message, nom, detail);
}

void Journal_EcrireFichier(int64_t fenetre, const char* chemin) {
  if (chemin == nullptr || niveau() != Niveau::etendu) return;
  const std::optional<std::string> contenu = Fichier_LireTout(chemin);
  if (!contenu) return;
  ligne_datee(fenetre, chemin_date(), entete_etendu(), chemin, ":\n", contenu->c_str());
}

void Journal_EcrireTexte(int64_t fenetre, const char* texte, int64_t longueur) {
  if (niveau() != Niveau::etendu) return;
  std::string ligne = thelvane::runtime::date_heure_courante() + " ";
  if (texte != nullptr && longueur > 0) ligne.append(texte, static_cast<std::size_t>(longueur));
  // Every entry ends its line, an empty one too: the next entry starts a line of its own.
  if (ligne.back() != '\n') ligne += '\n';
  const std::string chemin = chemin_date();
  ecrire([&] {
    Fichier_AjouterTexteEntete(fenetre, chemin.c_str(), entete_etendu(), ligne.data(),
                               static_cast<int64_t>(ligne.size()));
  });
}

void Journal_EcrireErreur(int64_t fenetre, const char* libelle, const char* code,
                          const char* message) {
  ligne_datee(fenetre, chemin_journal(), entete_journal(), libelle, code, message);
}

void Incident_Rapporter(int64_t fenetre, const char* message, const char* nom,
                        const char* module, int32_t ligne) {
  char rapports[kTailleChemin];
  Chemin_RepertoireTravail("Rapports", rapports, sizeof rapports);
  if (RepertoireExiste(rapports) == 0) CreerRepertoire(rapports);
  const std::string defaut = std::string(rapports) + "/" + kIncidentDefaut;
  const std::string chemin = parametre("Incident", defaut.c_str(), kTailleChemin);
  char lieu[kModuleMax + 16];
  std::snprintf(lieu, sizeof lieu, "%.*s:%4.4d", static_cast<int>(kModuleMax),
                module == nullptr ? "" : module, static_cast<int>(ligne));
  ligne_datee(fenetre, chemin, kEnteteIncident, message, nom, lieu);
}

void JournalMessagerie_Creer(int64_t) {
  const std::string chemin = chemin_journal();
  ecrire([&] {
    Fichier_CreerSiAbsent(0, chemin.c_str(), kEnteteHistorique,
                          static_cast<int64_t>(std::strlen(kEnteteHistorique)));
  });
}

void JournalMessagerie_Ajouter(int64_t fenetre, const char* texte) {
  const std::string maintenant = thelvane::runtime::maintenant_compact();
  std::string ligne = maintenant.substr(0, 8) + " " + maintenant.substr(8, 6) + " ";
  if (texte != nullptr) ligne += texte;
  ligne += '\n';
  const std::string chemin = chemin_journal();
  ecrire([&] {
    Fichier_AjouterTexte(fenetre, chemin.c_str(), ligne.data(), static_cast<int64_t>(ligne.size()));
  });
}
