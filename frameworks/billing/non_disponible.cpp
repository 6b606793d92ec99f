// NOT YET AVAILABLE: the services of stretches of kobosx that are not built yet. Each call of
// such a service fails visibly: an error status (KOB_ERR_NON_DISPONIBLE) and an error trace line
// "<service> non disponible", never a silent success; each definition leaves this file when its
// stretch lands. Every stretch that the frame and the session twins call has landed: none is
// pending here now.
