// Files of the Pages directory served by the web server. A page is a relative path without ".."
// under that directory, each component matched ignoring case, as on the system's file system.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chemins.h"
#include "dossier_application.h"
#include "profils.h"
#include "dossiers.h"
#include "reponses_web.h"
#include "serveur_http.h"
#include "serveur_http_interne.h"
#include "traces.h"

namespace {

// Finds a relative path under `base`, each component matched exactly or, failing that,
// ignoring ASCII case (the pages are named as on a file system that ignores case). Empty when
// there is no such file.
std::string resoudre_sans_casse(const std::string& base, std::string_view relatif) {
  std::string chemin = base;
  while (!relatif.empty()) {
    const std::size_t barre = relatif.find('/');
    const std::string composant(relatif.substr(0, barre));
    relatif = barre == std::string_view::npos ? std::string_view{} : relatif.substr(barre + 1);
    if (composant.empty()) continue;
    std::string candidat = chemin + "/" + composant;
    struct stat s {};
    if (stat(candidat.c_str(), &s) != 0) {
      DIR* d = opendir(chemin.c_str());
      if (d == nullptr) return {};
      candidat.clear();
      while (const dirent* entree = readdir(d)) {
        if (strcasecmp(entree->d_name, composant.c_str()) == 0) {
          candidat = chemin + "/" + entree->d_name;
          break;
        }
      }
      closedir(d);
      if (candidat.empty()) return {};
    }
    chemin = candidat;
  }
  return chemin;
}

// A name for the Pages directory from a URL: relative, no "..", no backslash, no NUL.
bool chemin_page_sur(std::string_view relatif) {
  if (relatif.empty() || relatif.find('\\') != std::string_view::npos) return false;
  return Chemin_NomRelatifSur(std::string(relatif).c_str()) != 0;
}

std::string dossier_pages() {
  std::string defaut = std::string(Chemin_DossierApplication()) + "Pages";
  std::string dossier =
      Ini_LireCle(Ini_SectionRepertoires(), "Pages", defaut.c_str(), Chemin_ProfilPrincipal());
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
  const std::string dossier = dossier_pages();
  const std::string chemin = resoudre_sans_casse(dossier, relatif);
  // A link leading out of the Pages folder is refused as ".." is.
  const std::optional<std::string> contenu =
      chemin.empty() || !thelvane::runtime::chemin_sous(dossier, chemin)
          ? std::nullopt
          : lire_fichier_regulier(chemin);
  if (!contenu) return false;
  Tampon* corps_page = corps_texte(*contenu);
  Tampon* reponse = extension_xml(relatif) ? Http_ReponseXml(corps_page)
                                           : Http_Reponse200Type(corps_page, type_mime(relatif));
  if (reponse != nullptr) {
    if (parametre_oui("Web_response")) journaliser(reponse->texte, longueur_tete(reponse));
    const bool ok = envoyer_octets(socket, reponse->texte, reponse->longueur);
    LibererTampon(reponse);
    Web_FermerSocket(socket);
    Trace_Analyse(ok ? "Response file sent!\n" : "Error : error sending response to client.");
    if (ok && !garder_connexion()) {
      Trace_Analyse("Client socket closed successfully, ready for next client!\n");
    }
  }
  return true;
}

}  // namespace thelvane::web
