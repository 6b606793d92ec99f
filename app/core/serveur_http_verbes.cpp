// The URL verbs of the web server over files and profile keys (READ?, READBINARY?, WRITE?,
// WRITEBINARY?, DELETE?, RENAME?, LIST?) and commands by URL (THELVANEHIDE?, THELVANESHOW?).
// A verb's file is a bare name in the interface directory or in the working directory `Dir`.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "dossiers.h"
#include "ecriture_profil_pair.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "mode_commande.h"
#include "modeles_web.h"
#include "ouverture_sure.h"
#include "profils.h"
#include "reponses_web.h"
#include "retour.h"
#include "serveur_commun.h"
#include "serveur_http_interne.h"
#include "serveur_tcp.h"
#include "traces.h"

namespace {

using namespace thelvane::cp1252;
using namespace thelvane::web;

// The file replaced whole (0644 under the mask): a write that fails leaves the old file as it was.
// Written through its folder held open: a link, a pipe or a file of several links in place of
// the name is refused, never written through.
bool ecrire_fichier(const std::string& chemin, std::string_view octets) {
  using namespace thelvane::plateforme;
  return thelvane::runtime::remplacer_sur(chemin, octets, mode_sous_masque(0644)) ==
         thelvane::runtime::EchecEcriture::aucun;
}

// The file of a verb: `Flux` of the interface directory, or of the working directory `Dir`;
// "Base" or "Fond" with "Thelvane.ini" name the application profile when `profil` allows it.
// Empty when the name may not be used (not a bare name).
std::string chemin_verbe(const Parametres& p, bool profil) {
  if (profil && (p.dir == "Base" || p.dir == "Fond") && p.flux == "Thelvane.ini") {
    return Chemin_ProfilPrincipal();
  }
  if (Chemin_NomLitteral(p.flux.c_str()) == 0) return {};
  char chemin[kTailleChemin];
  if (p.dir.empty()) {
    Chemin_FichierInterface(p.flux.c_str(), chemin, sizeof chemin);
  } else {
    if (Chemin_NomSimple(p.dir.c_str()) == 0) return {};
    Chemin_Repertoire(p.dir.c_str(), p.flux.c_str(), chemin, sizeof chemin);
  }
  if (std::strstr(chemin, "???") != nullptr) return {};
  // A link leading out of the folder is refused as ".." is.
  if (!thelvane::serveur::reste_dans_son_dossier(chemin)) return {};
  // The read and write verbs reach a file's keys through the profile engine by name: a hard
  // link, a link or a pipe in place of the name is refused up front.
  if (profil && !thelvane::runtime::absent_ou_simple(chemin)) return {};
  return chemin;
}

constexpr uint64_t kTailleLueMax = uint64_t{1} << 32;

// The whole file of a read verb as a peer may have it: a profile file without its lines of
// scrambled settings. Nothing for a refused name or a file that cannot be read whole.
std::optional<std::string> lire_pour_pair(const std::string& chemin) {
  // Opened once below its folder, a link not followed, a pipe refused before it could block
  // the worker; only a regular file of one link is read.
  std::optional<std::string> contenu =
      chemin.empty() ? std::nullopt : thelvane::runtime::lire_sur(chemin, kTailleLueMax);
  if (contenu && thelvane::serveur::fichier_profil(chemin))
    *contenu = thelvane::serveur::sans_cles_brouillees(*contenu);
  return contenu;
}

// Whole-file answer of READ?: Latin-1 to UTF-8, the XML declaration made UTF-8, and the style
// sheet line before the first element when `XSL` is given.
void repondre_fichier_entier(int socket, const std::string& contenu, const Parametres& p) {
  std::string texte(contenu.size() * 2 + 1, '\0');
  texte.resize(Latin1VersUtf8(texte.data(), contenu.data(), contenu.size()));
  constexpr std::string_view kDeclarationUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const bool xml = commence_par(texte, "<?xml");
  if (xml) {
    const std::size_t fin = texte.find("?>");
    if (fin != std::string::npos) texte.replace(0, fin + 2, kDeclarationUtf8);
  }
  if (!p.xsl.empty()) {
    std::size_t element = 0;
    while ((element = texte.find('<', element)) != std::string::npos &&
           element + 1 < texte.size() && (texte[element + 1] == '?' || texte[element + 1] == '!')) {
      ++element;
    }
    if (element != std::string::npos) {
      std::string ligne = "<?xml-stylesheet type=\"text/xsl\" href=\"" + p.xsl + "\"?>\r";
      ligne = coupe(ligne, 128);
      texte.insert(element, ligne);
    }
  }
  Tampon* corps = corps_texte(texte);
  envoyer_exact(socket, xml ? Http_ReponseXml(corps) : Http_Reponse200Html(corps));
}

int ajouter_entree(const char* nom) {
  // A link leading out of the folder is never listed.
  if (!thelvane::serveur::reste_dans_son_dossier(etat().dossier_liste + "/" + nom)) return 0;
  *etat().liste += nom;
  *etat().liste += '\r';
  return 0;
}

// The command parameter: the text after the letter with its first "=" part and its last "="
// part joined ("/R=12" gives "/R12").
std::string parametre_sans_egal(std::string_view texte) {
  const std::size_t premier = texte.find('=');
  if (premier == std::string_view::npos) return std::string(texte);
  const std::size_t dernier = texte.rfind('=');
  // Built in place: no temporary copy of the card-holder code is left behind.
  std::string sortie;
  sortie.reserve(texte.size());
  sortie.append(texte.substr(0, premier));
  sortie.append(texte.substr(dernier + 1));
  return sortie;
}

}  // namespace

namespace thelvane::web {

void verbe_lire(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, true);
  if (!p.obj.empty() && !p.cle.empty()) {
    // The plain key only: a setting stored scrambled is never given to a peer.
    std::string valeur;
    if (!chemin.empty() && !thelvane::serveur::cle_brouillee(p.cle)) {
      valeur = Ini_LireCle(p.obj.c_str(), p.cle.c_str(), "", chemin.c_str());
    }
    if (valeur.empty()) {
      repondre_erreur(socket, "404 Not Found", "Erreur : valeur absente");
    } else {
      repondre_page(socket, corps_texte(valeur), "200 OK");
    }
    return;
  }
  const std::optional<std::string> contenu = lire_pour_pair(chemin);
  if (!contenu) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  repondre_fichier_entier(socket, *contenu, p);
}

void verbe_lire_binaire(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, true);
  const std::optional<std::string> contenu = lire_pour_pair(chemin);
  if (!contenu) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux non trouvé"_w1252.c_str());
    return;
  }
  envoyer_exact(socket, Http_Reponse200Type(corps_texte(*contenu), "application/octet-stream"));
}

void verbe_ecrire(int socket, const Parametres& p, std::string_view corps, bool binaire) {
  const std::string chemin = chemin_verbe(p, true);
  Trace_Analyse("Ecriture de : %s\n", chemin.c_str());
  if (!binaire && !p.obj.empty() && !p.cle.empty()) {
    // Written back before the answer: a value answered OK is on disk. One key and one value,
    // never a setting of the servers' own: refused whole.
    if (chemin.empty() ||
        !thelvane::serveur::ecriture_profil_admise(p.obj, p.cle, p.val, chemin) ||
        Ini_EcrireClePair(p.obj, p.cle, p.val, chemin) == 0) {
      repondre_erreur(socket, "403 Forbidden", "Erreur : écriture flux impossible"_w1252.c_str());
      return;
    }
    repondre_page(socket, corps_texte(p.val), "200 OK");
    return;
  }
  // A failed write is reported, never answered as a success.
  if (chemin.empty() || thelvane::serveur::fichier_protege(chemin) ||
      !ecrire_fichier(chemin, corps)) {
    repondre_erreur(socket, "403 Forbidden", "Erreur : écriture flux impossible"_w1252.c_str());
    return;
  }
  repondre_page(socket, nullptr, "200 OK");
}

void verbe_supprimer(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, false);
  if (chemin.empty() || thelvane::serveur::fichier_protege(chemin) ||
      std::remove(chemin.c_str()) != 0) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  repondre_page(socket, corps_texte(chemin + " X"), "200 OK");
}

void verbe_renommer(int socket, const Parametres& p) {
  const std::string ancien = chemin_verbe(p, false);
  Parametres q = p;
  q.flux = p.obj;
  const std::string nouveau = chemin_verbe(q, false);
  if (ancien.empty() || nouveau.empty() || thelvane::serveur::fichier_protege(ancien) ||
      thelvane::serveur::fichier_protege(nouveau) ||
      std::rename(ancien.c_str(), nouveau.c_str()) != 0) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  repondre_page(socket, corps_texte(ancien + " -> " + nouveau), "200 OK");
}

void verbe_lister(int socket, const Parametres& p) {
  char dossier[kTailleChemin];
  std::string liste;
  bool ok = true;
  if (p.dir.empty()) {
    Chemin_RepertoireInterface(dossier, sizeof dossier);
  } else if (Chemin_NomSimple(p.dir.c_str()) != 0) {
    Chemin_RepertoireTravail(p.dir.c_str(), dossier, sizeof dossier);
  } else {
    ok = false;
  }
  if (ok) {
    etat().liste = &liste;
    etat().dossier_liste = dossier;
    ParcourirRepertoire(dossier, p.flux.c_str(), ajouter_entree);
    etat().liste = nullptr;
  }
  repondre_page(socket, corps_texte(liste), "200 OK");
}

void commande_par_url(int64_t fenetre, int socket, std::string_view cible_maj,
                      std::string_view cible, bool masquee, const Parametres& p) {
  constexpr std::size_t kLongueurVerbe = 13;
  std::string_view reste = cible_maj.substr(kLongueurVerbe);
  std::string commande(reste.substr(0, reste.find('&')));
  std::string texte;
  // The command text may end with a card-holder code: none of its copies outlives the call.
  const Effacement efface_commande(commande), efface_texte(texte);
  // Acts are named in the case the request gave them.
  constexpr std::string_view kActes = "/ACTES_";
  if (const std::size_t actes = commande.find(kActes); actes != std::string::npos) {
    const std::size_t debut = kLongueurVerbe + actes + kActes.size();
    const std::size_t fin = kLongueurVerbe + commande.size();
    if (fin <= cible.size()) {
      commande.replace(actes + kActes.size(), std::string::npos, cible.substr(debut, fin - debut));
    }
  }
  AfficherApplication(fenetre, masquee ? 1 : 9);
  Mode_KOB = 1;
  ExecutionMasquee = masquee ? 1 : 0;
  texte = url_decoder(commande, true, 1024);
  // A command without its interaction letter names no interaction: refused as an unknown one.
  Mode_KOB = texte.empty()
                 ? 0
                 : CodeInteraction(fenetre, static_cast<unsigned char>(texte[0]), Mode_KOB);
  if ((Mode_KOB & 1) == 0) {
    // A bare text, with no head to say its length: only the connection's end can end it.
    fermer_apres_reponse();
    Web_EnvoyerTexteSocket(socket, "EInteraction non reconnue");
    Web_FermerSocket(socket);
    ExecutionMasquee = 0;
    return;
  }
  if (DefinirModeCommande(fenetre, Mode_KOB) == 0) {
    const std::string numero =
        Ini_LireCle("PS", "Numéro"_w1252.c_str(), "", Chemin_ProfilPrincipal()).substr(0, 8);
    repondre_erreur(socket, "500 Internal Server Error", "EInteraction en cours - " + numero);
    ExecutionMasquee = 0;
    return;
  }
  etat().client = socket;
  etat().reponse_commande_due = true;
  std::string parametre = parametre_sans_egal(std::string_view(texte).substr(1));
  DefinirParametreCommande(fenetre, parametre.c_str());
  effacer(parametre);
  effacer(commande);
  effacer(texte);
  Web_DefinirModeles(p.modele.c_str(), p.modele_alt.c_str(), p.modele_err.c_str());
  const uint64_t drapeaux = Mode_KOB;
  ExecuterInteraction(fenetre, static_cast<int32_t>(Mode_KOB));
  // The command has run to its end here: a client still waiting for its page would wait for
  // ever, so it is answered now, once, as the result writer answers.
  if (etat().reponse_commande_due)
    Retour_RepondreCommandeSansReponse(fenetre, drapeaux, Chemin_ProfilPrincipal());
  ExecutionMasquee = 0;
}

}  // namespace thelvane::web
