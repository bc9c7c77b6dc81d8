// Mounts a component into jsdom with React's act, for the component tests.
import { act, type ReactElement } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted
{
    container: HTMLElement;
    rerender: (element: ReactElement) => void;
    unmount: () => void;
}

export function mount (element: ReactElement): Mounted
{
    const container = document.createElement ("div");
    document.body.appendChild (container);
    let root: Root | null = null;
    act (() => { root = createRoot (container); root.render (element); });
    return {
        container,
        rerender: (next) => act (() => root!.render (next)),
        unmount: () => { act (() => root!.unmount()); container.remove(); },
    };
}

export function fire (target: Element, event: Event): Event
{
    act (() => { target.dispatchEvent (event); });
    return event;
}
