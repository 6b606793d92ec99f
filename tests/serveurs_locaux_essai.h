#pragma once
// End-to-end test support: the headless application with both local servers on their loopback
// defaults (no address, no allowed clients set), its working folders in its application folder,
// and one request to either server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "application_test.h"
#include "support_test.h"

namespace thelvane::test {

class ApplicationServeurs {
 public:
  // The folders "Interf", "B2" and "Pages" are the interface, file and page folders; any other
  // named folder is made beside them.
  explicit ApplicationServeurs(std::initializer_list<const char*> dossiers = {"Interf", "B2", "Pages"})
      : dossier_(dossiers), web_(port_libre()), tcp_(port_libre()) {
    dossier_.profil(
        "[Param\xE8tres]\r\nKOB_lib=N\r\nVOD_lib=N\r\nZUV_lib=N\r\n"
        "Serveur_Web=O\r\nWeb_serveur_port=" + std::to_string(web_) + "\r\n"
        "Web_serveur_delai=30\r\nServeur_TCP=O\r\nServeur_port=" + std::to_string(tcp_) +
        "\r\nServeur_delai=30\r\n"
        "[R\xE9pertoires]\r\nInterface=" + dossier_.chemin("Interf") + "\r\nFichiers=" +
        dossier_.chemin("B2") + "\r\nFond=" + dossier_.racine().chemin() + "\r\nPages=" +
        dossier_.chemin("Pages") + "\r\n");
  }
  ~ApplicationServeurs() { arreter(); }

  // Call through ASSERT_NO_FATAL_FAILURE.
  void demarrer() {
    const Demarrage d = demarrer_application(dossier_);
    ASSERT_TRUE(d.echec.empty()) << d.echec;
    pid_ = d.pid;
    entree_ = d.entree;
  }
  void arreter() {
    if (pid_ > 0) arreter_application(pid_);
    if (entree_ >= 0) ::close(entree_);
    pid_ = -1;
    entree_ = -1;
  }

  // One TCP command ("\r\n.\r\n" added) and its answer.
  std::string tcp(const std::string& requete) const {
    using namespace std::chrono_literals;
    ClientBoucleLocale hote(tcp_, 30s, 30s);
    hote.envoyer(requete + "\r\n.\r\n");
    return hote.recevoir("\r\n.\r\n");
  }
  // One HTTP request as given and the answer up to the server's close.
  std::string web(const std::string& requete) const {
    using namespace std::chrono_literals;
    ClientBoucleLocale client(web_, 30s, 30s);
    client.envoyer(requete);
    return client.recevoir();
  }
  std::string chemin(const std::string& nom) const { return dossier_.chemin(nom); }
  std::string profil() const { return contenu_ou_vide(dossier_.chemin("ThelvaneOSX.ini")); }
  int port_web() const { return web_; }
  int port_tcp() const { return tcp_; }

 private:
  DossierApplication dossier_;
  int web_;
  int tcp_;
  pid_t pid_ = -1;
  int entree_ = -1;
};

inline std::string obtenir(const std::string& cible) { return "GET " + cible + " HTTP/1.1\r\n\r\n"; }

// A SOAP request of `operation` with its parameters (names and texts as given, in order), as a
// host program posts it to the web server.
inline std::string requete_soap(const std::string& operation,
                                const std::vector<std::pair<std::string, std::string>>& parametres) {
  std::string corps =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<SOAP-ENV:Envelope "
      "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body><NS1:" +
      operation + " xmlns:NS1=\"urn:Thelvane-IThelvane\">";
  for (const auto& [nom, valeur] : parametres) corps += "<" + nom + ">" + valeur + "</" + nom + ">";
  corps += "</NS1:" + operation + "></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return "POST /THELVANE.EXE/SOAP/ HTTP/1.1\r\nContent-Length: " + std::to_string(corps.size()) +
         "\r\n\r\n" + corps;
}

// The sha256 of every regular file under `dossier` with its path, one a line in path order, as
// sha256sum gives them: two calls compare the folder's files before and after.
inline std::string empreintes(const std::string& dossier) {
  std::string sortie;
  const int statut = executer_commande(
      "cd " + entre_apostrophes(dossier) +
          " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum",
      &sortie);
  return statut == 0 ? sortie : "ECHEC " + std::to_string(statut) + ": " + sortie;
}

}  // namespace thelvane::test
