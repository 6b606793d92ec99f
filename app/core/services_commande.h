#pragma once
// Services that the dispatcher, the command mode and the result writer call outside the shell
// port (coquille.h, messages_postes.h): the dated journal, the standard output of the trace
// window, the servers' pending answers, the page templates and the end of the invoice in
// progress. Their owners install the real ones; until then each falls back as its comment says,
// "not available" meaning a line "Service Commande.<name> non disponible dans cette version" in
// the analysis trace.
#include <cstddef>
#include <cstdint>

struct ServicesCommande {
  // Dated journal: an entry (label, two texts); a counted text. Fallback: not available.
  void (*journal_ecrire_date)(int64_t fenetre, const char* etiquette, const char* texte,
                              const char* suite) = nullptr;
  void (*journal_ecrire_texte)(int64_t fenetre, const char* octets, int64_t nombre) = nullptr;
  // The lines of the trace window flushed at the end of a command, joined by '\n' (no end
  // after the last): one call for the whole, so that the output is written once an answer.
  // Fallback: standard output, the text and its last line end in one write.
  void (*ecrire_sortie)(const char* lignes) = nullptr;
  // Pending TCP answer: whether the TCP server is on, and the sender of a whole answer to its
  // client. Fallback: off.
  int32_t (*serveur_tcp_actif)() = nullptr;
  void (*envoyer_reponse_tcp)(const char* octets, std::size_t nombre) = nullptr;
  // Pending web answer: whether the web server is on with a client connected, and the answer
  // of a command result to that client (page or SOAP response, journal copy, socket close and
  // hiding included). Fallback: off.
  int32_t (*client_web_en_attente)() = nullptr;
  void (*repondre_web)(int64_t fenetre, const char* resultat, const char* profil) = nullptr;
  // Expands a page template with a text into `sortie` (room for `taille` bytes); the length of
  // the whole page (which may exceed `taille`: the caller grows and asks again), or -1 when it
  // cannot. Fallback: the template's bytes as they are.
  int64_t (*developper_modele)(const char* chemin_modele, const char* texte, char* sortie,
                               std::size_t taille) = nullptr;
  // Ends the invoice in progress. Fallback: not available.
  void (*terminer_facture)() = nullptr;
};

// Installs the services (a null member keeps the fallback); answers the previous ones.
ServicesCommande Commande_DefinirServices(const ServicesCommande& services);
// The services in place, each member filled (installed or fallback).
const ServicesCommande& Commande_Services();

// The trace window's lines on the standard output, as the view controller writes them: the
// text and its last line end in one write. Installed as ecrire_sortie at start-up.
void Commande_EcrireSortieStandard(const char* lignes);

// The dispatcher's command state as the bridge reads it (Mode_KOB, Interact_en_cours,
// hwndReturn): installed into the bridge's services, the others kept.
void Commande_InstallerServicesPont();
