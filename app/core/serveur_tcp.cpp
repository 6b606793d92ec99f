#include "serveur_tcp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archives.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "ecriture_profil_pair.h"
#include "lecteur_pair.h"
#include "fichier_atomique.h"
#include "ouverture_sure.h"
#include "fichiers_memoire.h"
#include "horloge.h"
#include "mode_commande.h"
#include "profils.h"
#include "repertoire_sauvegarde.h"
#include "retour.h"
#include "serveur_commun.h"
#include "services_commande.h"
#include "sockets_tcp.h"
#include "traces.h"

int32_t ExecutionMasquee = 0;

namespace {

using namespace thelvane::cp1252;

constexpr std::size_t kTailleChemin = 1024;
constexpr std::size_t kValeurMax = 4096;
constexpr std::string_view kFin = "\r\n.\r\n";

// Answers of the protocol.
constexpr std::string_view kKoSyntaxe = "KO/Syntaxe de la commande incorrecte";
constexpr std::string_view kKoCommande = "KO/Commande non reconnue";
constexpr std::string_view kKoInteraction = "KO/EInteraction non reconnue";
constexpr std::string_view kKoOuverture = "KO/Ouverture de fichier impossible";
constexpr std::string_view kKoEcriture = "KO/Ecriture de fichier impossible";
constexpr std::string_view kKoRemove = "KO/Echec du remove";
constexpr std::string_view kKoRename = "KO/Echec du rename";
constexpr std::string_view kKoTechnique = "KO/Erreur technique interne au serveur";
const std::string& ko_repertoire() {
  static const std::string texte = "KO/Accès au répertoire impossible"_w1252.c_str();
  return texte;
}

struct EtatServeurTcp {
  int32_t actif = 0;
  int ecoute = -1;
  // The current client: the connection whose request is in hand (-1: none).
  int client = -1;
  // The connection that announced itself as the reader peer (-1: none).
  int pair = -1;
  // How far the bytes of the current client's request were searched for its end.
  int32_t examine = 0;
  thelvane::serveur::LimitesRequete limites{kServeurDelaiParDefaut * 1000,
                                            kServeurTailleMaxRequete};
};

// Settings: on/off, port, address, peers, deadline; a fixed size cap.
const thelvane::serveur::ClesServeur kClesServeur{
    "Serveur_TCP", "Serveur_port", kServeurPortParDefaut, "Serveur_adresse", "Serveur_clients",
    "Serveur_delai", kServeurDelaiParDefaut, nullptr, kServeurTailleMaxRequete};

EtatServeurTcp& etat() {
  static EtatServeurTcp e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Client state as the worker loop sees it.

int32_t serveur_actif() { return etat().actif; }
int socket_ecoute() { return etat().ecoute; }
int client_courant() { return etat().client; }

void definir_client(int socket) {
  EtatServeurTcp& e = etat();
  // The reader peer is the connection that announced itself: forgotten when that one closes.
  if (socket < 0 && e.client >= 0 && e.client == e.pair) {
    Lecteur_ClientChange(-1);
    e.pair = -1;
  }
  e.client = socket;
  e.examine = 0;
  thelvane::serveur::nouveau_client(e.limites, "TCP", socket);
}

// The server's state of one connection while another is its current client.
struct ConnexionTcp {
  int client = -1;
  int32_t examine = 0;
  thelvane::serveur::EtatClient requete;
};

void* creer_etat() { return new (std::nothrow) ConnexionTcp; }
void detruire_etat(void* connexion) { delete static_cast<ConnexionTcp*>(connexion); }
void permuter_etat(void* connexion) {
  auto& c = *static_cast<ConnexionTcp*>(connexion);
  EtatServeurTcp& e = etat();
  std::swap(e.client, c.client);
  std::swap(e.examine, c.examine);
  std::swap(static_cast<thelvane::serveur::EtatClient&>(e.limites), c.requete);
}

// The end test of the loop, with the deadlines and the size cap of one request: the length is
// cut to the first whole request with its terminator; what follows it is the client's next.
bool requete_complete(int client, char* tampon, int32_t* longueur) {
  EtatServeurTcp& e = etat();
  const uint64_t taille = Tcp_TailleMaxRequete(tampon, *longueur, e.limites.taille_max);
  return thelvane::serveur::requete_complete(
      e.limites, "TCP", client, longueur,
      [&] {
        const int32_t fin = Tcp_FinRequete(tampon, *longueur, &e.examine);
        if (fin == 0) return false;
        e.examine = 0;
        *longueur = fin;
        return true;
      },
      taille);
}

// The boundary of one request: a fault in its handling answers the internal-error text and
// drops that client only. The request comes with its terminator, cut off here.
void traiter(int client, char* tampon, uint64_t capacite, int32_t longueur) {
  MessageTermine(tampon, &longueur);
  const std::string erreur = std::string(kKoTechnique) + std::string(kFin);
  if (!thelvane::serveur::traiter_protege(etat().limites, "TCP", client, erreur, [&] {
        Tcp_TraiterRequete(0, tampon, capacite, longueur);
      })) {
    ReponseTcpEnAttente = 0;
  }
}

bool client_abandonne() { return thelvane::serveur::client_abandonne(etat().limites); }

int delai_restant_ms(int client) {
  return thelvane::serveur::delai_restant_ms(etat().limites, "TCP", client);
}

int delai_envoi_ms() { return etat().limites.delai_ms; }

void envoyer_reponse(const char* octets, std::size_t nombre) {
  Tcp_Envoyer(octets, static_cast<int64_t>(nombre));
}

const ServeurBoucle kServeur{"TCP",          serveur_actif,    socket_ecoute, client_courant,
                             definir_client, requete_complete, traiter,       nullptr,
                             client_abandonne, delai_restant_ms,
                             // Requests may follow one another in one write, each ended by its
                             // terminator.
                             true,         creer_etat,       detruire_etat, permuter_etat,
                             delai_envoi_ms};

// ---------------------------------------------------------------------------------------------
// Fields and paths.

// The argument, cut field by field at "/".
class Champs {
 public:
  explicit Champs(std::string_view texte) : reste_(texte) {}
  // A field that a further "/" must end.
  std::optional<std::string_view> suivant() {
    const std::size_t barre = reste_.find('/');
    if (barre == std::string_view::npos) return std::nullopt;
    const std::string_view champ = reste_.substr(0, barre);
    reste_.remove_prefix(barre + 1);
    return champ;
  }
  // The last field of a read verb: up to the next "/" or the end.
  std::string_view dernier() const { return reste_.substr(0, reste_.find('/')); }
  // Everything left (values and raw bytes).
  std::string_view reste() const { return reste_; }

 private:
  std::string_view reste_;
};

// A name a peer gives is a bare name taken literally: a pattern character in it would make a
// file that purges and moves built from its name match others.
bool nom_simple(std::string_view nom) {
  return !nom.empty() && nom.size() < kTailleChemin && nom.find('\0') == std::string_view::npos &&
         Chemin_NomLitteral(std::string(nom).c_str()) != 0;
}

// The file of a bare name in its folder; none when the name is not bare or when the file, its
// links resolved, would lie outside the folder (a link leading out is refused as ".." is).
std::optional<std::string> joindre(const std::string& dossier, std::string_view nom) {
  if (!nom_simple(nom) || dossier.empty()) return std::nullopt;
  if (dossier.size() + 1 + nom.size() >= kTailleChemin) return std::nullopt;
  return thelvane::serveur::chemin_confine(dossier, nom);
}

using thelvane::serveur::fichier_protege;

std::string repertoire_interface() {
  char dossier[kTailleChemin];
  Chemin_RepertoireInterface(dossier, sizeof dossier);
  return dossier;
}

// The working directory of a key of "Répertoires" (with its defaults); none for a key that is
// not a bare name or a directory that the path builder refuses.
std::optional<std::string> repertoire_travail(std::string_view cle) {
  if (!nom_simple(cle)) return std::nullopt;
  char dossier[kTailleChemin];
  Chemin_RepertoireTravail(std::string(cle).c_str(), dossier, sizeof dossier);
  const std::string texte = dossier;
  if (texte.empty() || texte.find("???") != std::string::npos) return std::nullopt;
  return texte;
}

// The practitioner identifier standing for a final "#": Identifiant of "PS" (8 characters at
// most), Identifiant_Compte when that is empty.
std::string identifiant_praticien() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string id = Ini_LireCle("PS", "Identifiant", "", profil);
  if (id.empty()) id = Ini_LireCle("PS", "Identifiant_Compte", "", profil);
  return id.substr(0, 8);
}

// The raw directory of a key: its value as it stands (no default), one final "/" dropped, a
// final "#" replaced by the practitioner identifier. None when the key is missing or empty: an
// empty directory would name the root of the file system.
std::optional<std::string> repertoire_brut(std::string_view cle) {
  if (!nom_simple(cle)) return std::nullopt;
  std::string d =
      Ini_LireCle(Ini_SectionRepertoires(), std::string(cle).c_str(), "", Chemin_ProfilPrincipal());
  if (!d.empty() && d.back() == '/') d.pop_back();
  if (!d.empty() && d.back() == '#') {
    const std::string id = identifiant_praticien();
    if (!nom_simple(id)) return std::nullopt;
    d.pop_back();
    d += id;
  }
  if (d.empty()) return std::nullopt;
  return d;
}

bool fichier_regulier(const std::string& chemin) {
  struct stat s {};
  return stat(chemin.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool existe(const std::string& chemin) {
  struct stat s {};
  return lstat(chemin.c_str(), &s) == 0;
}

// A working directory and its back-up directory ("<directory>bak", 0700), held open for the moves:
// the runtime's, never reaching a back-up directory through a link in its place.
using thelvane::runtime::SauvegardeTenue;

// The matching entries of a directory; none when it cannot be opened.
std::vector<std::string>* noms_en_cours = nullptr;
int retenir_nom(const char* nom) {
  noms_en_cours->emplace_back(nom);
  return 0;
}
std::optional<std::vector<std::string>> lister(const std::string& dossier,
                                               std::string_view motif) {
  if (RepertoireExiste(dossier.c_str()) == 0) return std::nullopt;
  std::vector<std::string> noms;
  noms_en_cours = &noms;
  ParcourirRepertoire(dossier.c_str(), std::string(motif).c_str(), retenir_nom);
  noms_en_cours = nullptr;
  std::erase_if(noms, [&](const std::string& nom) { return !joindre(dossier, nom); });
  return noms;
}

// ---------------------------------------------------------------------------------------------
// Answers.

int32_t repondre(std::string reponse) {
  reponse += kFin;
  Tcp_Envoyer(reponse.data(), static_cast<int64_t>(reponse.size()));
  return reponse.compare(0, 2, "OK") == 0 ? 1 : 0;
}

int32_t repondre_ok(std::string_view texte) { return repondre("OK/" + std::string(texte)); }

std::string heure_locale(const char* format, bool utc) {
  const auto instant = thelvane::runtime::horloge_lire();
  const time_t secondes = static_cast<time_t>(instant.secondes);
  tm t{};
  if (utc)
    gmtime_r(&secondes, &t);
  else
    localtime_r(&secondes, &t);
  char texte[64];
  std::strftime(texte, sizeof texte, format, &t);
  return texte;
}

int32_t verbe_test() {
  char bundle[kTailleChemin];
  Chemin_Bundle(bundle, sizeof bundle);
  std::string nom = bundle;
  while (!nom.empty() && nom.back() == '/') nom.pop_back();
  nom = nom.substr(nom.rfind('/') == std::string::npos ? 0 : nom.rfind('/') + 1);
  if (const std::size_t point = nom.rfind('.'); point != std::string::npos) nom.resize(point);
  char version[16] = {};
  VersionApplication(nullptr, version);
  char hote[65] = {};
  if (gethostname(hote, sizeof hote - 1) != 0) hote[0] = '\0';
  // The accented words as named texts: clang 14 fails on these literals inside one long sum.
  static const std::string kReponseServeur = "Réponse serveur "_w1252.c_str();
  static const std::string kA = " à "_w1252.c_str();
  std::string reponse = kReponseServeur + nom + " " + version + " depuis " + hote + " le " +
                        heure_locale("%d/%m/%Y", false) + kA + heure_locale("%H:%M:%S", false) +
                        " ( ISO8601 " + heure_locale("%Y-%m-%dT%H:%M:%SZ", true) + " )";
  return repondre_ok(reponse);
}

enum class Montrer { exec, show, hide };

int32_t verbe_exec(int64_t fenetre, std::string_view argument, Montrer montrer) {
  std::string texte(argument);
  for (char& c : texte)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  Mode_KOB = 1;
  if (!texte.empty())
    Mode_KOB = CodeInteraction(fenetre, static_cast<unsigned char>(texte[0]), 1);
  if ((Mode_KOB & 1) == 0) return repondre(std::string(kKoInteraction));
  if (DefinirModeCommande(fenetre, Mode_KOB) == 0) {
    std::string ko = "KO/EInteraction en cours (";
    if (const int32_t lettre = LettreInteraction(static_cast<uint32_t>(ModeCommandeActif)))
      ko += static_cast<char>(lettre);
    return repondre(ko + ")");
  }
  DefinirParametreCommande(fenetre, texte.empty() ? "" : texte.c_str() + 1);
  switch (montrer) {
    case Montrer::exec:
      AfficherApplication(fenetre, 13);
      break;
    case Montrer::show:
      AfficherApplication(fenetre, 9);
      ExecutionMasquee = 0;
      break;
    case Montrer::hide:
      AfficherApplication(fenetre, 1);
      ExecutionMasquee = 1;
      break;
  }
  const uint64_t drapeaux = Mode_KOB;
  if (Mode_KOB == 1)
    repondre("OK/");
  else
    ReponseTcpEnAttente = 1;
  ExecuterInteraction(fenetre, static_cast<int32_t>(Mode_KOB));
  // The command and what it posted have run to their end here: a host still waiting would
  // wait for ever, so it is answered now, once (a silent failure, a post with no answer).
  if (ReponseTcpEnAttente != 0)
    Retour_RepondreCommandeSansReponse(fenetre, drapeaux, Chemin_ProfilPrincipal());
  ExecutionMasquee = 0;
  return 1;
}

bool texte_court(std::string_view s) {
  return s.size() < kTailleChemin && s.find('\0') == std::string_view::npos;
}

// READSTRING / READFILESTRING and their writes, on the profile file at `chemin`.
int32_t lire_cle_profil(const std::string& chemin, std::string_view section, std::string_view cle,
                        uint64_t capacite) {
  if (!texte_court(section) || !texte_court(cle)) return repondre(std::string(kKoSyntaxe));
  if (thelvane::serveur::cle_brouillee(cle)) return repondre_ok("");
  const std::size_t taille = static_cast<std::size_t>(
      std::min<uint64_t>(capacite > 3 ? capacite - 3 : 1, kValeurMax));
  std::string valeur(taille, '\0');
  GetPrivateProfileString(std::string(section).c_str(), std::string(cle).c_str(), "",
                          valeur.data(), static_cast<uint32_t>(taille), chemin.c_str());
  valeur.resize(std::strlen(valeur.c_str()));
  return repondre_ok(valeur);
}

int32_t ecrire_cle_profil(const std::string& chemin, std::string_view section,
                          std::string_view cle, std::string_view valeur) {
  if (!texte_court(section) || !texte_court(cle) || valeur.find('\0') != std::string_view::npos)
    return repondre(std::string(kKoSyntaxe));
  const std::string v(valeur);
  // One key and one value, never a setting of the servers' own: refused whole.
  if (!thelvane::serveur::ecriture_profil_admise(section, cle, valeur, chemin))
    return repondre(std::string(kKoEcriture));
  // Written back before the answer: a value answered OK is on disk.
  // Read and replaced below the folder held open: a link swapped in is never written through.
  if (Ini_EcrireClePair(section, cle, valeur, chemin) == 0)
    return repondre(std::string(kKoEcriture));
  return repondre_ok(v);
}

// WRITE / WRITEFILE: the file replaced whole (0644) by the bytes.
int32_t ecrire_fichier(const std::string& chemin, std::string_view octets) {
  using namespace thelvane::plateforme;
  using thelvane::runtime::EchecEcriture;
  if (fichier_protege(chemin)) return repondre(std::string(kKoOuverture));
  // Written through the folder held open: a link, a pipe or a file of several links in place
  // of the name is refused, never written through.
  switch (thelvane::runtime::remplacer_sur(chemin, octets, mode_sous_masque(0644))) {
    case EchecEcriture::aucun:
      return repondre_ok(chemin);
    case EchecEcriture::refus:
    case EchecEcriture::creation:
      return repondre(std::string(kKoOuverture));
    case EchecEcriture::ecriture:
      break;
  }
  return repondre(std::string(kKoEcriture));
}

// READ / READFILE: the content must fit the request buffer with "OK/" and the terminator; a
// longer file is refused rather than cut.
int32_t lire_fichier(const std::string& chemin, uint64_t capacite, bool texte) {
  // Opened once below its folder, a link not followed, a pipe refused before it could block
  // the worker; only a regular file of one link is read.
  using thelvane::runtime::EchecLecture;
  EchecLecture echec = EchecLecture::aucun;
  auto lu = thelvane::runtime::lire_sur(chemin, capacite > 8 ? capacite - 8 : 0, &echec);
  if (!lu)
    return repondre(std::string(echec == EchecLecture::taille ? kKoTechnique : kKoOuverture));
  std::string contenu = std::move(*lu);
  if (texte) contenu.resize(std::strlen(contenu.c_str()));
  if (thelvane::serveur::fichier_profil(chemin)) contenu = thelvane::serveur::sans_cles_brouillees(contenu);
  return repondre_ok(contenu);
}

int32_t supprimer_fichier(const std::string& chemin) {
  if (!fichier_regulier(chemin) || fichier_protege(chemin))
    return repondre(std::string(kKoOuverture));
  ::unlink(chemin.c_str());
  if (existe(chemin)) return repondre(std::string(kKoRemove));
  return repondre("OK");
}

int32_t renommer_fichier(const std::string& ancien, const std::string& nouveau) {
  if (!fichier_regulier(ancien) || fichier_protege(ancien) || fichier_protege(nouveau))
    return repondre(std::string(kKoOuverture));
  std::rename(ancien.c_str(), nouveau.c_str());
  if (existe(ancien) || !existe(nouveau)) return repondre(std::string(kKoRename));
  return repondre("OK");
}

// The application folder, where the running application keeps its profile and the files it
// holds open (traces, redirected outputs): none of them is moved by a backup, whose folder
// would lie outside it.
bool dossier_application(const std::string& dossier) {
  struct stat d {};
  struct stat a {};
  const std::string application = thelvane::runtime::dossier_et_nom(Chemin_ProfilPrincipal()).first;
  return ::stat(dossier.c_str(), &d) == 0 && ::stat(application.c_str(), &a) == 0 &&
         d.st_dev == a.st_dev && d.st_ino == a.st_ino;
}

int32_t sauvegarder_fichier(const std::string& dossier, std::string_view nom) {
  if (dossier_application(dossier)) return repondre(std::string(kKoOuverture));
  const auto source = joindre(dossier, nom);
  const SauvegardeTenue sauvegarde(dossier);
  if (!source || !sauvegarde.ouverte() || !fichier_regulier(*source) ||
      fichier_protege(*source) || !sauvegarde.deplacer(nom))
    return repondre(std::string(kKoOuverture));
  return repondre_ok(*source);
}

// LISTFILE: a directory that cannot be opened lists nothing ("OK/" and the terminator).
int32_t lister_fichiers(const std::string& dossier, std::string_view motif) {
  const auto noms = lister(dossier, motif);
  std::string reponse = "OK/";
  if (!noms) return repondre(std::move(reponse));
  for (const std::string& nom : *noms) reponse += nom + "\r";
  return repondre(std::move(reponse));
}

int32_t deposer_archive(const std::string& dossier, std::string_view octets) {
  // No entry replaces a file that a peer may not replace, nor lands outside through a link.
  if (ArchiveTgz_ExtraireSauf(dossier.c_str(), "tmp", octets.data(),
                              static_cast<int64_t>(octets.size()), fichier_protege) == 0)
    return repondre(std::string(kKoEcriture));
  return repondre_ok(dossier + "/*");
}

std::string sans_brouillees(std::string_view contenu) {
  return thelvane::serveur::sans_cles_brouillees(contenu);
}

// The text of the file being packed, as read through the held folder: what the archive stores
// whatever the name gives when the archive reads it again.
std::string contenu_emballe;
std::string contenu_lu(std::string_view) { return contenu_emballe; }
constexpr uint64_t kTailleEmballee = uint64_t{1} << 32;

// READLISTFILES / READBACKUPLISTFILES: the matching files (and their companions) packed as a
// tar.gz. With a backup, the files really packed move to the backup directory once the answer
// has gone out whole.
int32_t emballer_fichiers(const std::string& dossier, std::string_view motif,
                          std::optional<std::string_view> extensions, bool sauvegarde) {
  std::shared_ptr<const SauvegardeTenue> bak;
  // The application folder is packed as READLISTFILES packs it but nothing of it moves: its
  // backup folder would lie outside it, and the running application holds its files open.
  if (sauvegarde && dossier_application(dossier)) sauvegarde = false;
  if (sauvegarde) {
    // Refused before anything is packed: a peer never gets files that would then stay.
    bak = std::make_shared<const SauvegardeTenue>(dossier);
    if (!bak->ouverte()) return repondre(ko_repertoire());
  }
  // Only the temporary archive that cannot be created refuses the request; a directory that
  // cannot be walked then packs nothing.
  if (ArchiveTgz_Ouvrir(dossier.c_str()) == 0) return repondre(ko_repertoire());
  const auto noms = lister(dossier, motif).value_or(std::vector<std::string>{});
  std::vector<std::string> liste;
  if (extensions) {
    std::string_view reste = *extensions;
    for (;;) {
      const std::size_t barre = reste.find('/');
      liste.emplace_back(reste.substr(0, barre));
      if (barre == std::string_view::npos) break;
      reste.remove_prefix(barre + 1);
    }
  }
  std::vector<std::string> emballes;
  // A file that is there but cannot be packed fails the whole request: the peer is never told
  // that no file matched.
  bool echec = false;
  auto ajouter = [&](const std::string& nom) {
    const auto chemin = joindre(dossier, nom);
    if (echec || !chemin) return false;
    // Read once below the held folder, as READFILE reads: a link, a pipe or a file of several
    // links is not packed. A profile file goes without its scrambled settings.
    auto lu = thelvane::runtime::lire_sur(dossier, nom, kTailleEmballee);
    if (!lu) return false;
    contenu_emballe = thelvane::serveur::fichier_profil(nom) ? sans_brouillees(*lu) : std::move(*lu);
    const int ajoute = ArchiveTgz_AjouterFichierFiltre(nom.c_str(), contenu_lu);
    if (ajoute == 0) {
      echec = true;
      return false;
    }
    emballes.push_back(nom);
    return true;
  };
  for (const std::string& nom : noms) {
    if (nom == "targz.tmp") continue;
    if (liste.empty()) {
      ajouter(nom);
      continue;
    }
    // The companions: the matched name without its last extension, with each item of the list.
    // An empty item closes the list to items that follow it until a companion is found; the
    // matched file goes in only when a companion went in (or the list starts empty).
    bool trouve = liste.front().empty();
    bool ouvert = true;
    const std::string base = nom.substr(0, nom.rfind('.'));
    for (const std::string& ext : liste) {
      if (ext.empty()) {
        ouvert = false;
        continue;
      }
      if (!ouvert && !trouve) continue;
      if (ajouter(base + "." + ext)) trouve = true;
    }
    if (trouve) ajouter(nom);
  }
  const int64_t taille = ArchiveTgz_Compresser();
  if (echec) {
    ::unlink((dossier + "/targz.tmp").c_str());
    return repondre(std::string(kKoTechnique));
  }
  std::string reponse = "OK/";
  if (taille > 0) {
    reponse.resize(3 + static_cast<std::size_t>(taille));
    if (ArchiveTgz_Lire(reponse.data() + 3, taille) == 0) {
      ::unlink((dossier + "/targz.tmp").c_str());
      return repondre(std::string(kKoTechnique));
    }
  } else {
    ::unlink((dossier + "/targz.tmp").c_str());
    if (!emballes.empty()) return repondre(std::string(kKoTechnique));
  }
  reponse += kFin;
  // The files move only once the peer has taken the whole answer: a peer that stops reading,
  // dropped at its deadline, leaves them where they are.
  auto sauvegarder = [sauvegarde, dossier, bak, emballes] {
    if (!sauvegarde || !bak) return;
    for (const std::string& nom : emballes) {
      // The application's own files are packed but never moved away.
      if (fichier_protege(dossier + "/" + nom)) continue;
      if (!bak->deplacer(nom))
        Trace_Analyse("Sauvegarde de %s impossible\n", nom.c_str());
    }
  };
  const EtatServeurTcp& e = etat();
  if (e.actif == 0 || e.client < 0) return 1;
  // The worker hands the answer to the loop, which sends it as the peer reads; without the
  // loop, one send, whose deadline a peer that stops reading lets pass.
  if (Boucle_Envoyer(e.client, {reponse}, false, sauvegarder) == EnvoiBoucle::hors_boucle) {
    const ssize_t n = send(e.client, reponse.data(), reponse.size(), MSG_NOSIGNAL);
    if (n < 0) Trace_Analyse("\n>>> Erreur write = %s\n", std::strerror(errno));
    if (n == static_cast<ssize_t>(reponse.size())) sauvegarder();
  }
  return 1;
}

enum class Verbe {
  test, echo, exec, execshow, exechide, writestring, readstring, writefilestring,
  readfilestring, write, read, writefile, readfile, deletefile, renamefile, backupfile,
  listfile, writelistfiles, readlistfiles, readbackuplistfiles
};

constexpr std::pair<std::string_view, Verbe> kVerbes[] = {
    {"TEST", Verbe::test},
    {"ECHO", Verbe::echo},
    {"EXEC", Verbe::exec},
    {"EXECSHOW", Verbe::execshow},
    {"EXECHIDE", Verbe::exechide},
    {"WRITESTRING", Verbe::writestring},
    {"READSTRING", Verbe::readstring},
    {"WRITEFILESTRING", Verbe::writefilestring},
    {"READFILESTRING", Verbe::readfilestring},
    {"WRITE", Verbe::write},
    {"READ", Verbe::read},
    {"WRITEFILE", Verbe::writefile},
    {"READFILE", Verbe::readfile},
    {"DELETEFILE", Verbe::deletefile},
    {"RENAMEFILE", Verbe::renamefile},
    {"BACKUPFILE", Verbe::backupfile},
    {"LISTFILE", Verbe::listfile},
    {"WRITELISTFILES", Verbe::writelistfiles},
    {"READLISTFILES", Verbe::readlistfiles},
    {"READBACKUPLISTFILES", Verbe::readbackuplistfiles},
};

std::optional<Verbe> verbe(std::string_view texte) {
  for (const auto& [nom, v] : kVerbes)
    if (nom == texte) return v;
  return std::nullopt;
}

// The names that may begin a request: the verbs, and "READER" with which the reader peer
// announces itself. Only they end a request at a terminator that bytes follow: a file's text
// may well hold a line "." followed by a line "https://...", which stays data of the file.
constexpr std::string_view kPairAnnonce = "READER";
bool nom_de_requete(std::string_view nom) { return nom == kPairAnnonce || verbe(nom).has_value(); }
// True when more bytes may make `debut` such a name.
bool debut_de_nom_de_requete(std::string_view debut) {
  if (kPairAnnonce.starts_with(debut)) return true;
  for (const auto& [nom, v] : kVerbes)
    if (nom.starts_with(debut)) return true;
  return false;
}

int32_t traiter_verbe(int64_t fenetre, Verbe v, std::string_view argument, uint64_t capacite) {
  Champs champs(argument);
  const auto syntaxe = [] { return repondre(std::string(kKoSyntaxe)); };
  const auto ouverture = [] { return repondre(std::string(kKoOuverture)); };
  switch (v) {
    case Verbe::test:
      return verbe_test();
    case Verbe::echo:
      return repondre_ok(argument);
    case Verbe::exec:
      return verbe_exec(fenetre, argument, Montrer::exec);
    case Verbe::execshow:
      return verbe_exec(fenetre, argument, Montrer::show);
    case Verbe::exechide:
      return verbe_exec(fenetre, argument, Montrer::hide);
    case Verbe::writestring:
    case Verbe::readstring:
    case Verbe::writefilestring:
    case Verbe::readfilestring: {
      const bool avec_dossier = v == Verbe::writefilestring || v == Verbe::readfilestring;
      const bool ecriture = v == Verbe::writestring || v == Verbe::writefilestring;
      std::optional<std::string_view> dir;
      if (avec_dossier && !(dir = champs.suivant())) return syntaxe();
      const auto fichier = champs.suivant();
      const auto section = fichier ? champs.suivant() : std::nullopt;
      if (!section) return syntaxe();
      std::string_view cle;
      if (ecriture) {
        const auto c = champs.suivant();
        if (!c) return syntaxe();
        cle = *c;
      } else {
        cle = champs.dernier();
      }
      const auto base = avec_dossier ? repertoire_travail(*dir)
                                     : std::optional<std::string>(repertoire_interface());
      const auto chemin = base ? joindre(*base, *fichier) : std::nullopt;
      // A hard link, a link or a pipe in place of the profile file is refused.
      if (!chemin || !thelvane::runtime::absent_ou_simple(*chemin)) return ouverture();
      return ecriture ? ecrire_cle_profil(*chemin, *section, cle, champs.reste())
                      : lire_cle_profil(*chemin, *section, cle, capacite);
    }
    case Verbe::write:
    case Verbe::writefile: {
      std::optional<std::string_view> dir;
      if (v == Verbe::writefile && !(dir = champs.suivant())) return syntaxe();
      const auto fichier = champs.suivant();
      if (!fichier) return syntaxe();
      const auto base = dir ? repertoire_travail(*dir)
                            : std::optional<std::string>(repertoire_interface());
      const auto chemin = base ? joindre(*base, *fichier) : std::nullopt;
      if (!chemin) return ouverture();
      return ecrire_fichier(*chemin, champs.reste());
    }
    case Verbe::read: {
      const auto chemin = joindre(repertoire_interface(), champs.dernier());
      return chemin ? lire_fichier(*chemin, capacite, true) : ouverture();
    }
    case Verbe::readfile:
    case Verbe::deletefile: {
      const auto dir = champs.suivant();
      if (!dir) return syntaxe();
      const auto base = repertoire_travail(*dir);
      const auto chemin = base ? joindre(*base, champs.dernier()) : std::nullopt;
      if (!chemin) return ouverture();
      return v == Verbe::readfile ? lire_fichier(*chemin, capacite, false)
                                  : supprimer_fichier(*chemin);
    }
    case Verbe::renamefile: {
      const auto dir = champs.suivant();
      const auto ancien = dir ? champs.suivant() : std::nullopt;
      if (!ancien) return syntaxe();
      const auto base = repertoire_brut(*dir);
      const auto source = base ? joindre(*base, *ancien) : std::nullopt;
      const auto cible = base ? joindre(*base, champs.dernier()) : std::nullopt;
      if (!source || !cible) return ouverture();
      return renommer_fichier(*source, *cible);
    }
    case Verbe::backupfile: {
      const auto dir = champs.suivant();
      if (!dir) return syntaxe();
      const auto base = repertoire_brut(*dir);
      return base ? sauvegarder_fichier(*base, champs.dernier()) : ouverture();
    }
    case Verbe::listfile: {
      const auto dir = champs.suivant();
      if (!dir) return syntaxe();
      const auto base = repertoire_brut(*dir);
      return base ? lister_fichiers(*base, champs.dernier()) : repondre(ko_repertoire());
    }
    case Verbe::writelistfiles: {
      const auto dir = champs.suivant();
      if (!dir) return syntaxe();
      const auto base = repertoire_travail(*dir);
      if (!base) return repondre(ko_repertoire());
      return deposer_archive(*base, champs.reste());
    }
    case Verbe::readlistfiles:
    case Verbe::readbackuplistfiles: {
      const auto dir = champs.suivant();
      if (!dir) return syntaxe();
      const auto base = repertoire_travail(*dir);
      if (!base) return repondre(ko_repertoire());
      std::optional<std::string_view> extensions;
      std::string_view motif = champs.reste();
      if (const std::size_t barre = motif.find('/'); barre != std::string_view::npos) {
        extensions = motif.substr(barre + 1);
        motif = motif.substr(0, barre);
      }
      return emballer_fichiers(*base, motif, extensions, v == Verbe::readbackuplistfiles);
    }
  }
  return repondre(std::string(kKoCommande));
}

}  // namespace

void Tcp_Demarrer() {
  etat().client = -1;
  etat().actif = 1;
}

int32_t Tcp_ServeurActif() { return etat().actif; }

int32_t Tcp_ClientConnecte() { return etat().client != -1 ? 1 : 0; }

int32_t Tcp_EnvoyerTexte(const char* texte) {
  if (texte == nullptr) return 0;
  return Tcp_Envoyer(texte, static_cast<int64_t>(std::strlen(texte)));
}

int32_t Tcp_Envoyer(const void* octets, int64_t nombre) {
  const EtatServeurTcp& e = etat();
  if (e.actif == 0 || e.client < 0 || octets == nullptr || nombre <= 0) return 0;
  // Handed to the loop, which sends what the client does not take at once as it reads.
  const std::string_view texte(static_cast<const char*>(octets), static_cast<std::size_t>(nombre));
  if (Boucle_Envoyer(e.client, {texte}) == EnvoiBoucle::hors_boucle)
    TcpServeur_Ecrire(e.client, octets, nombre);
  return 0;
}

int32_t Tcp_FinRequete(const char* tampon, int32_t longueur, int32_t* examine) {
  if (tampon == nullptr || longueur < static_cast<int32_t>(kFin.size())) return 0;
  const std::string_view recu(tampon, static_cast<std::size_t>(longueur));
  int32_t deja = examine != nullptr ? *examine : 0;
  if (deja < 0 || deja > longueur) deja = 0;
  // A terminator may straddle what was searched and what came since.
  std::size_t depuis = static_cast<std::size_t>(deja) >= kFin.size()
                           ? static_cast<std::size_t>(deja) - (kFin.size() - 1)
                           : 0;
  constexpr std::size_t kLettresMax = 32;
  constexpr std::string_view kSeparateur = "://";
  const auto lettre = [](char c) { return c >= 'A' && c <= 'Z'; };
  for (;;) {
    const std::size_t fin = recu.find(kFin, depuis);
    if (fin == std::string_view::npos) {
      if (examine != nullptr) *examine = longueur;
      return 0;
    }
    const std::size_t apres = fin + kFin.size();
    if (apres == recu.size()) return static_cast<int32_t>(apres);
    // The bytes after it: the head of another request (a verb, then "://") ends this one; a
    // head not yet whole is waited for; anything else is data of this request.
    const std::string_view suite = recu.substr(apres, kLettresMax + 1 + kSeparateur.size());
    std::size_t lettres = 0;
    while (lettres < suite.size() && lettres <= kLettresMax && lettre(suite[lettres])) ++lettres;
    const std::string_view nom = suite.substr(0, lettres);
    const std::string_view reste = suite.substr(lettres, kSeparateur.size());
    const bool tout_recu = apres + lettres + reste.size() == recu.size();
    if (lettres > 0 && lettres <= kLettresMax &&
        (reste.empty() ? tout_recu && debut_de_nom_de_requete(nom) : nom_de_requete(nom))) {
      if (reste == kSeparateur) return static_cast<int32_t>(apres);
      if (tout_recu && kSeparateur.starts_with(reste)) {
        // Searched again from this terminator once more bytes have come.
        if (examine != nullptr) *examine = static_cast<int32_t>(fin);
        return 0;
      }
    }
    depuis = fin + 1;
  }
}

uint64_t Tcp_TailleMaxRequete(const char* tampon, int32_t longueur, uint64_t taille_max) {
  const std::size_t n =
      tampon == nullptr || longueur <= 0 ? 0 : static_cast<std::size_t>(longueur);
  const std::string_view debut(tampon == nullptr ? "" : tampon, std::min<std::size_t>(n, 32));
  const std::size_t separateur = debut.find("://");
  // Its verb not known yet: the bound comes once it is (a verb is a few letters).
  if (separateur == std::string_view::npos && n < 32) return taille_max;
  const auto v =
      separateur == std::string_view::npos ? std::nullopt : verbe(debut.substr(0, separateur));
  if (v == Verbe::write || v == Verbe::writefile || v == Verbe::writelistfiles) return taille_max;
  return std::min(taille_max, kTcpTailleRequeteCourte);
}

int32_t MessageTermine(char* tampon, int32_t* longueur) {
  if (tampon == nullptr || longueur == nullptr || *longueur < 5) return 0;
  char* fin = tampon + *longueur - 5;
  if (std::memcmp(fin, kFin.data(), kFin.size()) != 0) return 0;
  *longueur -= 5;
  *fin = '\0';
  return 1;
}

int32_t Tcp_TraiterRequete(int64_t fenetre, char* tampon, uint64_t capacite, int32_t longueur) {
  ReponseTcpEnAttente = 0;
  const std::string_view requete(tampon, longueur < 0 ? 0 : static_cast<std::size_t>(longueur));
  // The reader peer's answer to a call that stopped waiting for it: no request, no answer.
  if (Lecteur_ReponseTardive(etat().client) != 0) return 1;
  const std::size_t separateur = requete.find("://");
  if (separateur == std::string_view::npos) return repondre(std::string(kKoSyntaxe));
  // A workstation's relay announcing itself as a card reader: registered as the reader peer,
  // nothing answered (the relay takes any answer for a request).
  if (requete.substr(0, separateur) == "READER") {
    Lecteur_Enregistrer(etat().client, std::string(requete.substr(separateur + 3)).c_str());
    etat().pair = etat().client;
    return 1;
  }
  const auto v = verbe(requete.substr(0, separateur));
  if (!v) return repondre(std::string(kKoCommande));
  return traiter_verbe(fenetre, *v, requete.substr(separateur + 3), capacite);
}

int Tcp_OuvrirServeur(const char* profil) {
  EtatServeurTcp& e = etat();
  int ecoute = -1;
  if (const auto reglages = thelvane::serveur::lire_reglages(e.limites, kClesServeur, profil)) {
    ecoute = thelvane::serveur::ouvrir_ecoute(*reglages, "Serveur TCP");
  }
  e.ecoute = ecoute;
  Tcp_Demarrer();
  ServicesCommande services = Commande_Services();
  services.serveur_tcp_actif = Tcp_ServeurActif;
  services.envoyer_reponse_tcp = envoyer_reponse;
  Commande_DefinirServices(services);
  return ecoute;
}

void Tcp_FermerServeur() {
  EtatServeurTcp& e = etat();
  if (e.client >= 0) close(e.client);
  TcpServeur_Fermer(e.ecoute);
  e.client = -1;
  Lecteur_ClientChange(-1);
  e.pair = -1;
  e.ecoute = -1;
  e.actif = 0;
  e.limites.requete_en_cours = false;
  e.limites.abandonne = false;
}

const ServeurBoucle* Tcp_ServeurBoucle() { return &kServeur; }

int Tcp_PortEcoute() {
  sockaddr_in a{};
  socklen_t taille = sizeof a;
  if (etat().ecoute < 0 || getsockname(etat().ecoute, reinterpret_cast<sockaddr*>(&a), &taille) != 0)
    return 0;
  return ntohs(a.sin_port);
}

void Tcp_ServirPourTests(int ecoute, int delai_ms, uint64_t taille_max) {
  EtatServeurTcp& e = etat();
  e.ecoute = ecoute;
  thelvane::serveur::limites_pour_tests(e.limites, delai_ms, taille_max);
  Tcp_Demarrer();
  ServicesCommande services = Commande_Services();
  services.serveur_tcp_actif = Tcp_ServeurActif;
  services.envoyer_reponse_tcp = envoyer_reponse;
  Commande_DefinirServices(services);
}
