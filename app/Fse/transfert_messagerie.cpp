// The mailbox transfer. Process-wide state (the lists, the current step, the prepared message,
// the raw code of the last operation) lives in one struct; everything runs on the worker
// thread, inside the teletransmission command.
//
// What leaves is only what the transfer read from its own lists: a file item must be a bare
// name of the emission directory, a reception item one of the reception directory; the lists
// are taken item by item within their rooms, never cut inside a name.
#include "transfert_messagerie.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "client_courrier.h"
#include "commande.h"
#include "coquille.h"
#include "dossier_application.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "index_lots.h"
#include "journal.h"
#include "messages_postes.h"
#include "mode_commande.h"
#include "profils.h"
#include "reception_courrier.h"
#include "reglages_brouilles.h"
#include "zones_facture.h"

namespace {

namespace fse = thelvane::fse;

// Transfer commands.
constexpr int32_t kReceptionSeule = 109;
constexpr int32_t kEmissionSeule = 110;
constexpr int32_t kReceptionEmission = 111;
constexpr int32_t kFinSurErreur = 112;
constexpr int32_t kParametres = 201;
constexpr int32_t kServeur = 202;
constexpr int32_t kMessage = 203;
constexpr int32_t kEmission = 204;
constexpr int32_t kReception = 205;
constexpr int32_t kDeconnexion = 206;
constexpr int32_t kSuivant = 207;
constexpr int32_t kEtapeSuivante = 208;

constexpr std::array<int32_t, 13> kEtapes = {kParametres, kServeur,   kMessage,   kEmission,
                                             kSuivant,    kDeconnexion, 0,        kParametres,
                                             kServeur,    kReception, kSuivant,   kDeconnexion,
                                             0};
constexpr std::size_t kDebutEmissionSeule = 0;
constexpr std::size_t kDebutEmission = 2;
constexpr std::size_t kDebutReception = 7;
constexpr std::size_t kNomReceptionSuivant = 9;

// Outcome flags.
constexpr int32_t kIssueEmissionSeule = 1;
constexpr int32_t kIssueReceptionSeule = 2;
constexpr int32_t kIssueFichiers = 4;

// Rooms of the lists.
constexpr std::size_t kPlaceAdresses = fse::kPlaceListeAdresses;
constexpr std::size_t kPlaceIdentifiants = 127;
constexpr std::size_t kPlaceTypes = fse::kPlaceListeTypes;
constexpr std::size_t kPlaceSujets = fse::kPlaceListeSujets;
constexpr std::size_t kPlaceFichiers = fse::kPlaceListeFichiers;
constexpr std::size_t kPlaceReceptions = 2047;
constexpr std::size_t kPlaceEnvois = fse::kPlaceListeEnvois;
constexpr uint32_t kLectureListe = 64 * 1024;

// Rooms of the settings and of the prepared message.
constexpr uint32_t kPlaceReglage = 64;      // 63 characters
constexpr uint32_t kPlaceMotDePasse = 32;   // 31 characters
constexpr std::size_t kPlaceDestinataire = 63;
constexpr std::size_t kPlaceSujet = 127;
constexpr std::size_t kPlaceChemin = 1023;
constexpr std::size_t kPlaceDescription = 31;
constexpr std::size_t kPlaceEtat = 79;

constexpr const char* kTypeContenu = "Application/EDI-consent";
constexpr const char* kSmtpParDefaut = "smtp.rss.fr";
constexpr const char* kPopParDefaut = "pop.rss.fr";

// Status line fields.
constexpr int32_t kChampMessage = 2;
constexpr int32_t kChampErreur = 3;

// One list of the transfer and its current item.
struct Liste {
  std::vector<std::string> elements;
  std::size_t courant = 0;

  const std::string& element() const {
    static const std::string vide;
    return courant < elements.size() ? elements[courant] : vide;
  }
  bool au_dernier() const { return courant + 1 >= elements.size(); }
};

struct Message {
  std::string destinataire, sujet, chemin, description;
};

struct EtatTransfert {
  Liste adresses, identifiants, types, sujets, fichiers, receptions;
  std::string envois;
  std::string emission, reception;
  std::size_t etape = 0;
  bool en_cours = false;
  bool phase_reception = false;
  int32_t issue = 0;
  char mode = 0;  // 'e': the files are sent and nothing is received
  int64_t fenetre = 0;
  Message message;
  int32_t code = 0;
  bool envoi_note = false;  // the current file noted sent
};

EtatTransfert& etat() {
  static EtatTransfert e;
  return e;
}

const char* profil() { return Chemin_ProfilPrincipal(); }

std::string lire(const char* section, const char* cle, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, cle, defaut, profil(), taille);
}

// The items of a list value split at '+' or ','; an empty value is an empty list. Items are
// taken in order while the text they make (separators included) stays within the room; *coupe
// tells that some were left out.
std::vector<std::string> elements_dans(std::string_view texte, std::size_t place, bool* coupe) {
  std::vector<std::string> elements;
  *coupe = false;
  if (texte.empty()) return elements;
  std::size_t debut = 0;
  while (true) {
    const std::size_t fin = std::min(texte.find_first_of("+,", debut), texte.size());
    if (fin > place) {
      *coupe = true;
      break;
    }
    elements.emplace_back(texte.substr(debut, fin - debut));
    if (fin == texte.size()) break;
    debut = fin + 1;
  }
  return elements;
}

std::string sans_barre_finale(std::string s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

std::string repertoire(const char* cle) {
  std::string defaut = Chemin_DossierApplication();
  return sans_barre_finale(lire(Ini_SectionRepertoires(), cle, defaut.c_str(), 1024));
}

// The reception directory: key `Réception`, else the returns directory (key `ARL`, by default
// the application folder's "ARL"). A reception clears and fills its directory: it never falls
// back to the application folder, whose files are the user's.
std::string repertoire_reception() {
  std::string d = sans_barre_finale(lire(Ini_SectionRepertoires(), "R\xE9" "ception", "", 1024));
  if (d.empty()) {
    char arl[1024] = {};
    Chemin_RepertoireTravail("ARL", arl, sizeof arl);
    d = sans_barre_finale(arl);
  }
  return d;
}

std::string borne(const char* texte, std::size_t place) {
  std::string s = texte != nullptr ? texte : "";
  if (s.size() > place) s.resize(place);
  return s;
}

void effacer(char* tampon, std::size_t taille) { OPENSSL_cleanse(tampon, taille); }

void tracer(const char* texte) { Fen_AjouterChaine(Fen_Trace(), texte); }

// "<libellé> = <code>" to the trace window (after a line feed) and to the key of [Error].
void signaler_erreur(const char* cle, const char* libelle, int32_t code) {
  char texte[128];
  std::snprintf(texte, sizeof texte, "%s = %u", libelle, static_cast<unsigned>(code));
  tracer((std::string("\n") + texte).c_str());
  WritePrivateProfileString("Error", cle, texte, profil());
  Ini_ViderSiModifie(profil());
}

void poster(int32_t commande) { PosterMessage(etat().fenetre, commande, 2); }

void poster_suite() {
  if (etat().en_cours) poster(kEtapeSuivante);
}

// Only the first identifier is used.
const std::string& identifiant() {
  static const std::string vide;
  const auto& ids = etat().identifiants.elements;
  return ids.empty() ? vide : ids.front();
}

// A file sent leaves its ".b2" state: the last character of an extension of one to three
// characters becomes '_', another name gets "._"; files named DEMO... keep their name.
void marquer_envoye(const std::string& dossier, const std::string& nom) {
  if (nom.rfind("DEMO", 0) == 0) return;
  std::string cible = nom;
  const std::size_t point = nom.rfind('.');
  const std::size_t extension = point == std::string::npos ? 0 : nom.size() - point - 1;
  if (extension >= 1 && extension <= 3) {
    cible.back() = '_';
  } else {
    cible += "._";
  }
  fse::renommer_etat(dossier, nom, cible);
}

// The end of the transfer: the sent list kept for the follow-up, whose command mode and
// parameter are prepared as an outside caller's.
void terminer(const char* parametre) {
  EtatTransfert& e = etat();
  if (e.issue & (kIssueFichiers | kIssueEmissionSeule)) {
    WritePrivateProfileString("Transmission", "Envois", e.envois.empty() ? nullptr : e.envois.c_str(),
                              profil());
    Ini_ViderSiModifie(profil());
    // A sending alone is followed by the end of sending (93), a sending with a reception by
    // the end of both (95).
    PreparerCommandeExterne(e.fenetre, (e.issue & kIssueEmissionSeule) ? 'X' : 'Z', parametre);
  } else if (e.issue & kIssueReceptionSeule) {
    PreparerCommandeExterne(e.fenetre, 'Y', parametre);
  }
  Messagerie_Liberer(e.fenetre);
}

void etape_parametres() {
  EtatTransfert& e = etat();
  Messagerie_AfficherEtat(e.fenetre, 11, "");
  if (Messagerie_LireParametres(e.fenetre, identifiant().c_str()) == 1) {
    tracer("\nConnexion RSS OK");
    Messagerie_AfficherEtat(e.fenetre, 12, "");
    JournalMessagerie_Ajouter(e.fenetre, "Connexion RSS");
  } else {
    signaler_erreur("Connect_message", "Erreur Connexion RSS", e.code);
    Messagerie_AfficherEtat(e.fenetre, 13, "");
    poster(kFinSurErreur);
  }
  poster_suite();
}

void etape_serveur() {
  Messagerie_AfficherEtat(etat().fenetre, 21, "");
  if (Messagerie_ConnecterServeur() == 1) {
    tracer("\nConnexion Serveur OK");
    Messagerie_AfficherEtat(etat().fenetre, 22, "");
  }
  poster_suite();
}

void etape_message() {
  EtatTransfert& e = etat();
  const std::string& nom = e.fichiers.element();
  // Only a bare name of the emission directory leaves; anything else counts as no file.
  if (nom.empty() || Chemin_NomSimple(nom.c_str()) != 1) {
    Messagerie_AfficherEtat(e.fenetre, 63, nom.c_str());
    poster(kFinSurErreur);
  } else {
    const std::string chemin = e.emission.empty() ? nom : e.emission + "/" + nom;
    if (Messagerie_PreparerMessage(e.fenetre, identifiant().c_str(), e.adresses.element().c_str(),
                                   e.types.element().c_str(), e.sujets.element().c_str(),
                                   chemin.c_str()) == 1) {
      tracer("\nMessage OK");
      Messagerie_AfficherEtat(e.fenetre, 32, "");
    }
  }
  poster_suite();
}

void progression(int32_t code) {
  for (int i = 0; i <= 10; ++i) Messagerie_AfficherProgression(etat().fenetre, code);
}

// The current file noted sent, once: its name added to the sent list (on disk at once), then
// its sent name. Called as soon as the server has taken its mail.
void noter_envoi() {
  EtatTransfert& e = etat();
  if (e.envoi_note) return;
  e.envoi_note = true;
  const std::string nom = e.fichiers.element();
  if (!e.envois.empty()) e.envois += '+';
  e.envois += nom;
  WritePrivateProfileString("Transmission", "Envois", e.envois.c_str(), profil());
  Ini_ViderSiModifie(profil());
  marquer_envoye(e.emission, nom);
}

void etape_emission() {
  EtatTransfert& e = etat();
  const std::string nom = e.fichiers.element();
  Messagerie_AfficherEtat(e.fenetre, 42, nom.c_str());
  progression(43);
  if (Messagerie_EmettreMessage() == 1) {
    tracer("\nEmission OK");
    Messagerie_AfficherEtat(e.fenetre, 42, nom.c_str());
    // The journal keeps the Mac OS Roman letters of its first writers: 0x8E for "é".
    const std::string ligne =
        nom + " envoy\x8E --> " + e.adresses.element() + " - " + e.sujets.element();
    JournalMessagerie_Ajouter(e.fenetre, ligne.c_str());
    noter_envoi();
  } else {
    signaler_erreur("Send_message", "Erreur Emission", e.code);
    Messagerie_AfficherEtat(e.fenetre, e.code == kCourrierSmtpInjoignable ? 62 : 61, "");
    poster(kFinSurErreur);
  }
  poster_suite();
}

void etape_reception() {
  EtatTransfert& e = etat();
  const std::string nom = e.receptions.element();
  Messagerie_AfficherEtat(e.fenetre, 52, nom.c_str());
  progression(53);
  const bool nom_sur = !nom.empty() && Chemin_NomSimple(nom.c_str()) == 1;
  const std::string chemin = e.reception + "/" + nom;
  int32_t resultat = 0;
  if (nom_sur) {
    resultat = Messagerie_Recevoir(e.fenetre, identifiant().c_str(), chemin.c_str());
    e.code = Messagerie_CodeReception();
  } else {
    e.code = kCourrierParametres;
  }
  if (resultat == 1) {
    tracer("\nR\xE9" "ception OK");
    Messagerie_AfficherEtat(e.fenetre, 52, nom.c_str());
    // 0x8D: the "ç" of the journal's Mac OS Roman letters.
    JournalMessagerie_Ajouter(e.fenetre, (nom + " re\x8Du").c_str());
  } else {
    signaler_erreur("Recep_message", "Erreur R\xE9" "ception", e.code);
    if (e.code == 0) {
      // Nothing received, or nothing usable: the transfer goes on.
      Messagerie_AfficherEtat(e.fenetre, 69, nom.c_str());
    } else {
      int32_t statut = 64;
      if (e.code == kCourrierPopInjoignable) statut = 65;
      if (e.code == kCourrierLoginRefuse) statut = 67;
      if (e.code == kCourrierMotDePasseRefuse) statut = 68;
      Messagerie_AfficherEtat(e.fenetre, statut, "");
      poster(kFinSurErreur);
    }
  }
  poster_suite();
}

void etape_deconnexion() {
  EtatTransfert& e = etat();
  if (Messagerie_Deconnecter() == 1) {
    tracer("\nD\xE9" "connexion OK");
    Messagerie_AfficherEtat(e.fenetre, 81, "");
    JournalMessagerie_Ajouter(e.fenetre, "D\xE9" "connexion RSS");
  }
  poster_suite();
}

void etape_suivante_liste() {
  EtatTransfert& e = etat();
  if (!e.receptions.au_dernier()) {
    ++e.receptions.courant;
    e.etape = kNomReceptionSuivant;
  } else if (e.phase_reception) {
    e.phase_reception = false;
    if (!e.fichiers.elements.empty()) {
      e.fichiers.courant = e.adresses.courant = e.types.courant = e.sujets.courant = 0;
      e.etape = kDebutEmission;
    }
  } else if (!e.fichiers.au_dernier()) {
    ++e.fichiers.courant;
    ++e.adresses.courant;
    ++e.types.courant;
    ++e.sujets.courant;
    e.etape = kDebutEmission;
  }
  poster_suite();
}

void demarrer(bool vider_fichiers) {
  EtatTransfert& e = etat();
  e.phase_reception = true;
  if (vider_fichiers) e.fichiers = Liste{};
  e.etape = kDebutReception;
  e.en_cours = true;
  poster_suite();
}

// A sending alone: settings, server, each file, disconnection; no reception name is walked.
void demarrer_emission() {
  EtatTransfert& e = etat();
  e.phase_reception = false;
  e.receptions = Liste{};
  e.etape = kDebutEmissionSeule;
  e.en_cours = true;
  poster_suite();
}

void traiter(int64_t fenetre, int32_t commande) {
  EtatTransfert& e = etat();
  e.fenetre = fenetre;
  switch (commande) {
    case kReceptionSeule:
      demarrer(true);
      break;
    case kReceptionEmission:
      demarrer(false);
      break;
    case kEmissionSeule:
      demarrer_emission();
      break;
    case kEtapeSuivante:
      if (!e.en_cours) break;
      if (e.etape < kEtapes.size() && kEtapes[e.etape] != 0) {
        poster(kEtapes[e.etape]);
        ++e.etape;
      } else {
        Messagerie_AfficherEtat(fenetre, 4, "");
        e.en_cours = false;
        terminer("");
      }
      break;
    case kParametres:
      etape_parametres();
      break;
    case kServeur:
      etape_serveur();
      break;
    case kMessage:
      etape_message();
      break;
    case kEmission:
      etape_emission();
      break;
    case kReception:
      etape_reception();
      break;
    case kDeconnexion:
      etape_deconnexion();
      break;
    case kSuivant:
      etape_suivante_liste();
      break;
    case kFinSurErreur:
      e.en_cours = false;
      Messagerie_Deconnecter();
      terminer("E");
      break;
    default:
      break;
  }
}

void lire_listes_emission(EtatTransfert& e) {
  const auto texte = [](const char* cle) { return lire("Transmission", cle, "", kLectureListe); };
  fse::ListesEmission l = fse::listes_emission(e.envois, texte("Emission"), texte("Adresse"),
                                               texte("Type_fichier"), texte("SMTP_Subject"));
  e.fichiers.elements = std::move(l.fichiers);
  e.adresses.elements = std::move(l.adresses);
  e.types.elements = std::move(l.types);
  e.sujets.elements = std::move(l.sujets);
}

// The texts of the status line, Windows-1252.
const char* texte_etat(int32_t code, int32_t* champ) {
  struct Etat {
    int32_t code;
    const char* texte;
    int32_t champ;
  };
  static const Etat kEtats[] = {
      {1, "S\xE9lectionner une commande...", kChampMessage},
      {4, "Fin: transfert r\xE9ussi.", kChampMessage},
      {11, "Connexion sur le RKW en cours...", kChampMessage},
      {12, "Connexion sur le RKW.", kChampMessage},
      {13, "Echec de la connexion RKW !", kChampErreur},
      {21, "Connexion avec le serveur en cours...", kChampMessage},
      {22, "Connexion avec le serveur.", kChampMessage},
      {32, "Demande de transfert.", kChampMessage},
      {42, "Emission du fichier %s en cours...", kChampMessage},
      {43, "Emission du fichier %s en cours...", kChampMessage},
      {52, "R\xE9" "ception du fichier %s en cours...", kChampMessage},
      {53, "R\xE9" "ception du fichier %s en cours...", kChampMessage},
      {61, "Erreur g\xE9n\xE9rale en \xE9mission: fin !", kChampErreur},
      {62, "Erreur connexion serveur SMTP: fin !", kChampErreur},
      {63, "Fichier absent en \xE9mission: fin !", kChampErreur},
      {64, "Erreur g\xE9n\xE9rale en r\xE9" "ception: fin !", kChampErreur},
      {65, "Erreur connexion serveur POP: fin !", kChampErreur},
      {67, "Erreur de login en r\xE9" "ception: fin !", kChampErreur},
      {68, "Erreur de mot de passe en r\xE9" "ception: fin !", kChampErreur},
      {69, "Pas de fichier: %s non cr\xE9\xE9.", kChampMessage},
      {81, "D\xE9" "connexion RKW.", kChampMessage},
  };
  for (const Etat& e : kEtats) {
    if (e.code == code) {
      *champ = e.champ;
      return e.texte;
    }
  }
  *champ = kChampMessage;
  return "";
}

}  // namespace

int32_t Messagerie_Initialiser(int64_t fenetre, int32_t mode) {
  try {
    EtatTransfert& e = etat();
    e.issue = 0;
    e.mode = mode == 'e' ? 'e' : 0;
    if (Messages_NombreEnAttente() > 0) return 0;
    const GestionnaireMessages precedent = Messages_DefinirGestionnaire(Messagerie_TraiterMessage);
    e.fenetre = fenetre;
    if (Messagerie_PreparerEnvoi(fenetre) != 1) {
      Messages_DefinirGestionnaire(precedent);
      return 0;
    }
    TraiterMessagesPostes();
    if (Messages_NombreEnAttente() > 0) return 0;
    // The dispatcher back; the follow-up prepared at the transfer's end runs now.
    Messages_DefinirGestionnaire(precedent != nullptr && precedent != Messagerie_TraiterMessage
                                     ? precedent
                                     : KOB_Command);
    ExecuterInteraction(fenetre, static_cast<int32_t>(Mode_KOB));
    return 1;
  } catch (const std::exception&) {
    Messagerie_Liberer(fenetre);
    return 0;
  }
}

int32_t Messagerie_PreparerEnvoi(int64_t fenetre) {
  try {
    EtatTransfert& e = etat();
    WritePrivateProfileString("Error", nullptr, nullptr, profil());
    e.emission = repertoire("Emission");
    e.reception = repertoire_reception();
    bool coupe = false;
    // An earlier sent list is kept whole (its files were sent): a list already past its room
    // takes no more file.
    e.envois = lire("Transmission", "Envois", "", kLectureListe);
    e.identifiants.elements =
        elements_dans(lire("Transmission", "Identifiant", "", kLectureListe), kPlaceIdentifiants,
                      &coupe);
    e.receptions.elements = elements_dans(
        lire("Transmission", "R\xE9" "ception", "File*", kLectureListe), kPlaceReceptions, &coupe);
    lire_listes_emission(e);
    for (Liste* l : {&e.adresses, &e.identifiants, &e.types, &e.sujets, &e.fichiers, &e.receptions})
      l->courant = 0;
    Ini_ViderSiModifie(profil());
    JournalMessagerie_Creer(fenetre);
    Messagerie_Ouvrir();
    Messagerie_AfficherEtat(fenetre, 1, "");
    e.etape = kDebutReception;
    e.en_cours = false;
    e.phase_reception = false;
    if (e.mode == 'e') {
      // A sending alone receives nothing, even with no file left to send.
      e.issue |= kIssueEmissionSeule;
      PosterMessage(fenetre, kEmissionSeule, 2);
      return 1;
    }
    e.issue |= e.fichiers.elements.empty() ? kIssueReceptionSeule : kIssueFichiers;
    PosterMessage(fenetre, e.fichiers.elements.empty() ? kReceptionSeule : kReceptionEmission, 2);
    return 1;
  } catch (const std::bad_alloc&) {
    Messagerie_Liberer(fenetre);
    return 0;
  }
}

void Messagerie_TraiterMessage(int64_t fenetre, int32_t commande) {
  try {
    traiter(fenetre, commande);
  } catch (const std::exception&) {
    // A step that cannot go on ends the transfer as an error would.
    EtatTransfert& e = etat();
    if (e.en_cours) {
      e.en_cours = false;
      Courrier_Deconnecter();
      terminer("E");
    }
  }
  RedessinerFenetrePrincipale();
}

void Messagerie_Liberer(int64_t) {
  EtatTransfert& e = etat();
  for (Liste* l : {&e.adresses, &e.identifiants, &e.types, &e.sujets, &e.fichiers, &e.receptions})
    *l = Liste{};
  e.message = Message{};
  Messagerie_Fermer();
}

int32_t Messagerie_Ouvrir() {
  etat().code = 0;
  return 1;
}

int32_t Messagerie_LireParametres(int64_t fenetre, const char* section) {
  EtatTransfert& e = etat();
  e.code = 0;
  const std::string internet = std::string(Chemin_DossierApplication()) + "Internet.par";
  const std::string fichier = FichierExiste(internet.c_str()) == 1 ? internet : profil();
  const char* s = section != nullptr ? section : "";
  const std::string smtp_defaut =
      lire(Ini_SectionParametres(), "SMTP_server", kSmtpParDefaut, kPlaceReglage);
  const std::string pop_defaut =
      lire(Ini_SectionParametres(), "POP_server", kPopParDefaut, kPlaceReglage);
  auto reglage = [&](const char* cle, const char* defaut) {
    return Ini_LireCle(s, cle, defaut, fichier.c_str(), kPlaceReglage);
  };
  const std::string smtp = reglage("SMTP_server", smtp_defaut.c_str());
  const std::string expediteur = reglage("Mail_Addr", "");
  const std::string pop = reglage("POP_server", pop_defaut.c_str());
  const std::string login_pop = reglage("POP_Login", "");
  std::string login_esmtp = reglage("ESMTP_Login", "");
  char passe_pop[kPlaceMotDePasse] = {};
  char passe_esmtp[kPlaceMotDePasse] = {};
  LireMotDePasseParametre(s, "POP_Password", "", passe_pop, sizeof passe_pop, fichier.c_str());
  LireMotDePasseParametre(s, "ESMTP_Password", "", passe_esmtp, sizeof passe_esmtp,
                          fichier.c_str());
  // "Néant" for both: no SMTP authentication.
  constexpr std::string_view kNeant = "N\xE9" "ant";
  if (login_esmtp.rfind(kNeant, 0) == 0 && std::string_view(passe_esmtp).substr(0, 5) == kNeant) {
    login_esmtp.clear();
    effacer(passe_esmtp, sizeof passe_esmtp);
  }
  e.code = Courrier_Configurer(fenetre, smtp.c_str(), expediteur.c_str(), pop.c_str(),
                               login_pop.c_str(), passe_pop, login_esmtp.c_str(), passe_esmtp);
  effacer(passe_pop, sizeof passe_pop);
  effacer(passe_esmtp, sizeof passe_esmtp);
  if (e.code != kCourrierOk) {
    Courrier_Deconnecter();
    return 0;
  }
  return 1;
}

// Each SMTP session opens its own connection, and the POP session its own: there is nothing to
// open beforehand.
int32_t Messagerie_ConnecterServeur() { return 1; }

int32_t Messagerie_PreparerMessage(int64_t, const char*, const char* destinataire,
                                   const char* description, const char* sujet,
                                   const char* chemin) {
  Message& m = etat().message;
  m.destinataire = borne(destinataire, kPlaceDestinataire);
  m.sujet = borne(sujet, kPlaceSujet);
  m.chemin = borne(chemin, kPlaceChemin);
  m.description = borne(description, kPlaceDescription);
  return 1;
}

int32_t Messagerie_EmettreMessage() {
  EtatTransfert& e = etat();
  const Message& m = e.message;
  e.envoi_note = false;
  Smtp_DefinirSurAcceptation(noter_envoi);
  e.code = Smtp_EnvoyerFichier(m.destinataire.c_str(), m.sujet.c_str(), m.chemin.c_str(),
                               kTypeContenu, m.description.c_str());
  Smtp_DefinirSurAcceptation(nullptr);
  if (e.code != kCourrierOk) {
    Courrier_Deconnecter();
    return 0;
  }
  return 1;
}

int32_t Messagerie_Deconnecter() {
  Courrier_Deconnecter();
  return 1;
}

int32_t Messagerie_Fermer() {
  Courrier_Deconnecter();
  return 1;
}

int32_t Messagerie_CodeErreur() { return etat().code; }

int32_t Messagerie_CodeErreurTraduit() {
  const int32_t code = etat().code;
  if (code == 0 || code == kCourrierSmtpInjoignable || code == kCourrierPopInjoignable)
    return code;
  if (code == kCourrierLoginRefuse) return 15;
  if (code == kCourrierMotDePasseRefuse) return 16;
  return 8;
}

void Messagerie_AfficherEtat(int64_t fenetre, int32_t code, const char* nom) {
  int32_t champ = kChampMessage;
  const char* modele = texte_etat(code, &champ);
  std::string texte;
  const std::string_view m(modele);
  const std::size_t marque = m.find("%s");
  if (marque == std::string_view::npos) {
    texte = m;
  } else {
    texte = std::string(m.substr(0, marque)) + (nom != nullptr ? nom : "") +
            std::string(m.substr(marque + 2));
  }
  if (texte.size() > kPlaceEtat) texte.resize(kPlaceEtat);
  AfficherChampPanneau(fenetre, champ, texte.c_str());
}

void Messagerie_AfficherProgression(int64_t fenetre, int32_t code) {
  Messagerie_AfficherEtat(fenetre, code, "");
}

std::string Messagerie_RepertoireReception() { return repertoire_reception(); }

bool Messagerie_NomPartieEnTri(std::string_view nom) {
  constexpr std::string_view kDebut = "File", kFin = ".txt";
  constexpr std::size_t kChiffres = 4;
  if (nom.size() != kDebut.size() + kChiffres + kFin.size() || !nom.starts_with(kDebut) ||
      !nom.ends_with(kFin))
    return false;
  const std::string_view numero = nom.substr(kDebut.size(), kChiffres);
  return std::all_of(numero.begin(), numero.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int32_t Messagerie_RappelNeutre(int64_t, const char*, const char*, const char*, void*) { return 1; }

namespace thelvane::fse {

ListesEmission listes_emission(std::string_view envois, std::string_view fichiers,
                               std::string_view adresses, std::string_view types,
                               std::string_view sujets) {
  ListesEmission l;
  bool coupe = false;
  l.fichiers = elements_dans(fichiers, kPlaceFichiers, &coupe);
  // Each file taken adds its name and a '+' to the sent list, which must stay within its room.
  const std::size_t place_envois = envois.size() >= kPlaceEnvois ? 0 : kPlaceEnvois - envois.size();
  std::size_t nombre = 0, longueur = 0;
  for (const std::string& nom : l.fichiers) {
    longueur += nom.size() + 1;
    if (longueur > place_envois) break;
    ++nombre;
  }
  struct Parallele {
    std::vector<std::string>* elements;
    std::string_view texte;
    std::size_t place;
  };
  const Parallele paralleles[] = {{&l.adresses, adresses, kPlaceAdresses},
                                  {&l.types, types, kPlaceTypes},
                                  {&l.sujets, sujets, kPlaceSujets}};
  for (const Parallele& p : paralleles) {
    *p.elements = elements_dans(p.texte, p.place, &coupe);
    if (coupe) nombre = std::min(nombre, p.elements->size());
  }
  l.fichiers.resize(std::min(nombre, l.fichiers.size()));
  return l;
}

}  // namespace thelvane::fse
