// Files of the Pages directory served by the web server. A page is a relative path without ".."
// under that directory, each component matched ignoring case, as on the system's file system.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "dossiers.h"
#include "fichier_suivi.h"
#include "reponses_web.h"
#include "serveur_http.h"
#include "serveur_http_interne.h"
#include "traces.h"

namespace {

// Finds a relative path under `base`, each component matched exactly or, failing that,
// ignoring ASCII case (the pages are named as on a file system that ignores case). Empty when
// there is no such file. `dossiers` receives the directories looked into, and `stable` is
// cleared when the answer hangs on more than their entries (a link, a "." or an entry whose
// exact name exists yet cannot be reached).
std::string resoudre_sans_casse(const std::string& base, std::string_view relatif,
                                std::vector<std::string>& dossiers, bool& stable) {
  std::string chemin = base;
  while (!relatif.empty()) {
    const std::size_t barre = relatif.find('/');
    const std::string composant(relatif.substr(0, barre));
    relatif = barre == std::string_view::npos ? std::string_view{} : relatif.substr(barre + 1);
    if (composant.empty()) continue;
    if (composant == "." || composant == "..") stable = false;
    dossiers.push_back(chemin);
    std::string candidat = chemin + "/" + composant;
    struct stat s {};
    if (stat(candidat.c_str(), &s) != 0) {
      DIR* d = opendir(chemin.c_str());
      if (d == nullptr) return {};
      candidat.clear();
      while (const dirent* entree = readdir(d)) {
        if (std::strcmp(entree->d_name, composant.c_str()) == 0) stable = false;
        if (strcasecmp(entree->d_name, composant.c_str()) == 0) {
          candidat = chemin + "/" + entree->d_name;
          break;
        }
      }
      closedir(d);
      if (candidat.empty()) return {};
    }
    struct stat l {};
    if (lstat(candidat.c_str(), &l) != 0 || S_ISLNK(l.st_mode)) stable = false;
    chemin = candidat;
  }
  return chemin;
}

// Where a page name leads, kept while the directories it was looked for in keep their entries:
// the case-blind lookup and the check that the file lies inside the Pages folder are not done
// again for every request, and an entry added, removed or renamed takes effect at once.
struct PageResolue {
  std::string chemin;  // empty: no such page, or a page outside the folder
  std::vector<std::pair<std::string, thelvane::runtime::IdentiteFichier>> dossiers;
};

class ResolutionsPages {
 public:
  std::string resoudre(const std::string& dossier, std::string_view relatif) {
    const std::string cle = dossier + '\0' + std::string(relatif);
    {
      std::lock_guard<std::mutex> verrou(verrou_);
      if (const auto it = pages_.find(cle); it != pages_.end()) {
        if (inchangee(it->second)) return it->second.chemin;
        pages_.erase(it);
      }
    }
    std::vector<std::string> dossiers;
    bool stable = true;
    std::string chemin = resoudre_sans_casse(dossier, relatif, dossiers, stable);
    // A link leading out of the Pages folder is refused as ".." is.
    if (!chemin.empty() && !thelvane::runtime::chemin_sous(dossier, chemin)) chemin.clear();
    if (!stable || chemin.empty()) return chemin;
    PageResolue page{chemin, {}};
    for (const std::string& d : dossiers) {
      const auto identite = thelvane::runtime::identite_fichier(d);
      if (!identite || !thelvane::runtime::identite_stable(*identite)) return chemin;
      page.dossiers.emplace_back(d, *identite);
    }
    std::lock_guard<std::mutex> verrou(verrou_);
    if (pages_.size() >= kPagesMax) pages_.clear();
    pages_.emplace(cle, std::move(page));
    return chemin;
  }

 private:
  static constexpr std::size_t kPagesMax = 256;

  static bool inchangee(const PageResolue& page) {
    for (const auto& [d, identite] : page.dossiers) {
      const auto maintenant = thelvane::runtime::identite_fichier(d);
      if (!maintenant || !(*maintenant == identite)) return false;
    }
    return true;
  }

  std::mutex verrou_;
  std::map<std::string, PageResolue> pages_;
};

// A name for the Pages directory from a URL: relative, no "..", no backslash, no NUL.
bool chemin_page_sur(std::string_view relatif) {
  if (relatif.empty() || relatif.find('\\') != std::string_view::npos) return false;
  return Chemin_NomRelatifSur(std::string(relatif).c_str()) != 0;
}

std::string dossier_pages() {
  std::string defaut = std::string(Chemin_DossierApplication()) + "Pages";
  // Read at every page: kept while the profile engine's text stands still.
  thread_local Ini_CleSuivie cle(Ini_SectionRepertoires(), "Pages");
  std::string dossier = cle.lire(defaut.c_str(), Chemin_ProfilPrincipal());
  if (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier;
}

const char* type_mime(std::string_view cible) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".css", "text/css"},        {".js", "application/javascript"},
      {".zip", "application/zip"}, {".pdf", "application/pdf"},
      {".gif", "image/gif"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".png", "image/png"},
      {".svg", "image/svg+xml"},   {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
  };
  for (const Type& t : kTypes) {
    const std::size_t n = std::strlen(t.extension);
    if (cible.size() >= n && strncasecmp(cible.data() + cible.size() - n, t.extension, n) == 0) {
      return t.type;
    }
  }
  return "text/html";
}

bool extension_xml(std::string_view cible) {
  return cible.size() >= 4 && strncasecmp(cible.data() + cible.size() - 4, ".xml", 4) == 0;
}

}  // namespace

namespace thelvane::web {

bool servir_page(int socket, std::string_view relatif) {
  if (!chemin_page_sur(relatif)) return false;
  static ResolutionsPages resolutions;
  // Small pages asked again are kept while unchanged.
  static thelvane::runtime::TextesSuivis pages(64 * 1024, 64);
  const std::string dossier = dossier_pages();
  const std::string chemin = resolutions.resoudre(dossier, relatif);
  // A page that is the analysis trace is read with the accept's lines held for its answer.
  if (Trace_AnalyseNommee(chemin.c_str()) != 0) Trace_AnalyseVider();
  const std::optional<std::string> contenu =
      chemin.empty() ? std::nullopt : pages.lire(chemin);
  if (!contenu) return false;
  Tampon* corps_page = corps_texte(*contenu);
  Tampon* reponse = extension_xml(relatif) ? Http_ReponseXml(corps_page)
                                           : Http_Reponse200Type(corps_page, type_mime(relatif));
  if (reponse != nullptr) {
    if (parametre_oui("Web_response")) journaliser(reponse->texte, longueur_tete(reponse));
    const bool garder = etat().suite.garder;
    const bool ok = envoyer_reponse(socket, std::string_view(reponse->texte, reponse->longueur));
    LibererTampon(reponse);
    fermer_socket(socket, garder);
    // Both lines of a sent page in one trace call (each call checks the file and writes to it).
    if (!ok) {
      Trace_Analyse("%s", "Error : error sending response to client.");
    } else if (garder) {
      Trace_Analyse("%s", "Response file sent!\n");
    } else {
      Trace_Analyse("%s", "Response file sent!\nClient socket closed successfully, ready for next client!\n");
    }
  }
  return true;
}

}  // namespace thelvane::web
